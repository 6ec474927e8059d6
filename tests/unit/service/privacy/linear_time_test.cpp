// A megabyte that is made to be slow must not be: the service composes on the thread that answers commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <iterator>
#include <string>

#include "corpus.h"
#include "privacy/compiled_rules.h"
#include "privacy/masker.h"

namespace callhome::service {
namespace {

constexpr std::size_t megabyte = PRIVACY_HOSTILE_BYTES;

// Of processor time, so that other processes do not count.
constexpr double patience = 0.5;

double processor_seconds() {
    timespec time{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + 1e-9 * static_cast<double>(time.tv_nsec);
}

std::string repeated(const std::string& part, std::size_t size) {
    std::string text;
    while (text.size() < size) {
        text += part;
    }
    return text;
}

std::string every_form() {
    std::string all;
    for (const char* file : {"secrets.txt", "identities.txt"}) {
        for (const tests::Form& form : tests::read_forms(file)) {
            all += form.text() + ' ';
        }
    }
    std::ranges::replace(all, '\n', ' ');
    return all;
}

std::vector<std::string> hostile_parts() {
    std::vector<std::string> parts{"password ",
                                   "password=",
                                   "password",
                                   "enable secret 5 ",
                                   "username a password 5 ",
                                   "user a ",
                                   "snmp-server host 192.0.2.1 ",
                                   "snmpget -c a ",
                                   "snmp-server user a auth md5 b priv ",
                                   "key 7 ",
                                   "\"",
                                   "\\\"",
                                   "'",
                                   "token:\"",
                                   "<password ",
                                   "<password>",
                                   "://a:",
                                   "http://a:b",
                                   "$1$abcd",
                                   "eyJabcdef.",
                                   "-----BEGIN PRIVATE KEY-----",
                                   "localizedkey ",
                                   "a",
                                   " ",
                                   "0",
                                   ":",
                                   "::",
                                   "a:",
                                   "0:",
                                   "1.",
                                   ".",
                                   "1.2.3.4 ",
                                   "1.2.3.4.",
                                   "2001:db8::1 ",
                                   "AB:CD:",
                                   "AB-CD-EF-01-23-45 ",
                                   "abcd.",
                                   "serial ",
                                   "serial number ",
                                   "uuid ",
                                   "version 1.2.3.4 ",
                                   "upgrade ",
                                   "community 1:1 ",
                                   "ü",
                                   "sshpass ",
                                   "curl -u a:b ",
                                   "sshpass -p a ",
                                   "a:1000:b:",
                                   "x-key:",
                                   "cookie:"};
    parts.push_back(every_form());
    return parts;
}

TEST(LinearTime, NoPatternNeedsLongForAMegabyteInOneLine) {
    std::vector<CompiledRule> all;
    for (const auto rules : {secret_rules(), identity_rules(), kept_rules()}) {
        std::ranges::move(compiled(rules), std::back_inserter(all));
    }
    double slowest = 0;
    for (const std::string& part : hostile_parts()) {
        const std::string text = repeated(part, megabyte);
        for (const CompiledRule& rule : all) {
            std::vector<Found> found;
            const double begin = processor_seconds();
            find_in_line(rule, text, found);
            const double taken = processor_seconds() - begin;
            EXPECT_LT(taken, patience) << rule.pattern->pattern() << " with " << part.substr(0, 60);
            slowest = std::max(slowest, taken);
        }
    }
    RecordProperty("slowest_milliseconds", static_cast<int>(slowest * 1000));
}

double time_to_mask(const std::string& text) {
    Masker masker({true, true}, {"switch1", "SN-48151623"});
    const double begin = processor_seconds();
    const std::string result = masker.without_known(masker.masked(text));
    EXPECT_FALSE(result.empty());
    return processor_seconds() - begin;
}

TEST(LinearTime, FourTimesTheTextTakesFourTimesAsLong) {
    constexpr double allowed = 12;  // three times four, as small times are measured badly
    for (std::string part : hostile_parts()) {
        for (const char* end : {"", "\n"}) {
            part += end;
            const double quarter = time_to_mask(repeated(part, megabyte / 4));
            const double whole = time_to_mask(repeated(part, megabyte));
            EXPECT_LT(whole, allowed * std::max(quarter, 0.02)) << part.substr(0, 60);
        }
    }
}

}  // namespace
}  // namespace callhome::service
