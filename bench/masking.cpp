#include "masking.h"

#include <string>
#include <string_view>
#include <vector>

#include "privacy/masker.h"

namespace callhome::bench {
namespace {

constexpr std::size_t megabyte = std::size_t{1} << 20U;

// What patterns may begin with, over and over again in one line, and never end as they should.
std::vector<std::string> hostile_parts() {
    return {"password ",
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
}

std::string repeated(const std::string& part, std::size_t size) {
    std::string text;
    while (text.size() < size) {
        text += part;
    }
    return text;
}

void mask(const std::string& text) {
    service::Masker masker({true, true}, {"switch1", "SN-48151623"});
    (void)masker.without_known(masker.masked(text));
}

}  // namespace

Sample compare_masking() {
    constexpr int pairs = 1;
    constexpr int quarters = 4;
    Sample worst{};
    for (const std::string& part : hostile_parts()) {
        const std::string whole = repeated(part, megabyte);
        const std::string quarter = repeated(part, megabyte / quarters);
        Sample sample = compare(
            pairs, 1, [&] { mask(whole); }, [&] { mask(quarter); });
        sample.floor *= quarters;
        sample.ratio /= quarters;
        if (sample.ours > worst.ours) {
            worst = sample;
        }
    }
    return worst;
}

}  // namespace callhome::bench
