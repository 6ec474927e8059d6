// Any bytes through the masks of each level, and a secret planted among them that must not come through.
#include <array>
#include <string>
#include <string_view>

#include "input.h"
#include "messages/text.h"
#include "privacy/masker.h"
#include "require.h"

using namespace callhome::service;
using callhome::fuzz::Input;
using callhome::fuzz::require;

namespace {

constexpr std::array levels{Privacy{false, false}, Privacy{true, false}, Privacy{false, true},
                            Privacy{true, true}};
const KnownNames names{"core-sw7.example.net", "SN-48151623"};

struct Planted {
    std::string_view before;
    std::string_view secret;
    std::string_view after;
    bool always;  // at each level, else at level high
};

// Lines of their own: what stands in the same line may say that it is something else, as a version.
constexpr std::array planted{
    Planted{"\nsnmp-server community ", "Zq7kPlanted9Xw", " RO\n", true},
    Planted{"\npassword = \"", "Zq7kPlanted9Xw", "\"\n", true},
    Planted{"\nhttps://ada:", "Zq7kPlanted9Xw", "@example.com/\n", true},
    Planted{"\nAuthorization: Bearer ", "Zq7kPlanted9Xw", "\n", true},
    Planted{"\n-----BEGIN PRIVATE KEY-----\n", "Zq7kPlanted9Xw", "\n-----END PRIVATE KEY-----\n", true},
    Planted{"\nip address ", "198.51.100.77", "/24\n", false},
    Planted{"\nipv6 address ", "2001:db8:77::9", "/64\n", false},
    Planted{"\nether ", "52:54:00:12:34:56", "\n", false},
};

std::string masked(const Privacy& privacy, const std::string& text) {
    Masker masker(privacy, names);
    return masker.without_known(masker.masked(text));
}

bool is_clean(const std::string& text) {
    return clean_text(text) == text;
}

void check_masks(const std::string& text) {
    for (const Privacy& privacy : levels) {
        const std::string result = masked(privacy, text);
        require(!is_clean(text) || is_clean(result), "what goes in valid comes out valid");
    }
}

void check_lines(const std::string& text) {
    Masker masker(levels.back(), names);
    std::vector<std::string> lines{text, text};
    masker.mask_lines(lines);
    require(!lines.empty(), "lines stay lines");
}

void check_planted(const Planted& row, const std::string& before, const std::string& after) {
    const bool is_there =
        before.find(row.secret) != std::string::npos || after.find(row.secret) != std::string::npos;
    if (is_there) {
        return;
    }
    const std::string text =
        before + std::string(row.before) + std::string(row.secret) + std::string(row.after) + after;
    for (const Privacy& privacy : levels) {
        if (row.always || privacy.high) {
            require(masked(privacy, text).find(row.secret) == std::string::npos, "a secret stays here");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    const std::size_t choice = input.byte();
    const std::string before = clean_text(input.counted_text());
    const std::string raw = input.rest();
    check_masks(raw);
    check_masks(clean_text(raw));
    check_lines(raw);
    check_planted(planted[choice % planted.size()], before, clean_text(raw));
    return 0;
}
