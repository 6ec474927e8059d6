#include "privacy/masker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "corpus.h"

namespace callhome::service {
namespace {

using tests::Form;

const KnownNames names{"core-sw7.example.net", "SN-48151623"};
constexpr Privacy normal{false, false};
constexpr Privacy high{true, false};
constexpr Privacy with_host_name{false, true};
constexpr Privacy everything{true, true};

std::string masked(const Privacy& privacy, const std::string& text) {
    Masker masker(privacy, names);
    return masker.without_known(masker.masked(text));
}

bool holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

void expect_masked(const Form& form, const Privacy& privacy) {
    const std::string result = masked(privacy, form.text());
    for (const tests::MarkedSecret& secret : form.secrets) {
        EXPECT_FALSE(holds(result, secret.text)) << form.line << "\nbecame " << result;
    }
    EXPECT_TRUE(holds(result, "<masked-")) << form.line << "\nbecame " << result;
}

TEST(Corpus, HoldsWhatItPromises) {
    EXPECT_GE(tests::read_forms("secrets.txt").size(), 200U);
    EXPECT_GE(tests::read_texts("kept.txt").size(), 100U);
    for (const char* file : {"secrets.txt", "identities.txt", "host_names.txt"}) {
        for (const Form& form : tests::read_forms(file)) {
            EXPECT_FALSE(form.secrets.empty()) << form.line;
        }
    }
}

TEST(Masker, TakesSecretsOutAtEachLevel) {
    for (const Form& form : tests::read_forms("secrets.txt")) {
        for (const Privacy& privacy : {normal, high, with_host_name, everything}) {
            expect_masked(form, privacy);
        }
    }
}

TEST(Masker, TakesIdentitiesOutAtLevelHigh) {
    for (const Form& form : tests::read_forms("identities.txt")) {
        expect_masked(form, high);
        expect_masked(form, everything);
    }
}

TEST(Masker, TakesTheHostNameOutWhereItIsToBeMasked) {
    for (const Form& form : tests::read_forms("host_names.txt")) {
        expect_masked(form, with_host_name);
        expect_masked(form, everything);
    }
}

TEST(Masker, LeavesTheRestAsItIs) {
    for (const std::string& text : tests::read_texts("kept.txt")) {
        for (const Privacy& privacy : {normal, high, with_host_name, everything}) {
            EXPECT_EQ(masked(privacy, text), text);
        }
    }
    for (const std::string& text : tests::read_texts("kept_unless_high.txt")) {
        EXPECT_EQ(masked(normal, text), text);
        EXPECT_NE(masked(everything, text), text);
    }
}

TEST(Masker, LeavesWhatStandsAroundASecret) {
    EXPECT_EQ(masked(normal, "snmp-server community hunter2x RO"), "snmp-server community <masked-1> RO");
    EXPECT_EQ(masked(normal, R"({"user":"ada","password":"hunter2x","port":22})"),
              R"({"user":"ada","password":"<masked-1>","port":22})");
    EXPECT_EQ(masked(normal, "http://ada:hunter2x@example.com/x"), "http://ada:<masked-1>@example.com/x");
    EXPECT_EQ(masked(normal, "a\n-----BEGIN PRIVATE KEY-----\nAAAA\nBBBB\n-----END PRIVATE KEY-----\nb\n"),
              "a\n-----BEGIN PRIVATE KEY-----\n<masked-1>\n-----END PRIVATE KEY-----\nb\n");
    EXPECT_EQ(masked(high, "10.1.2.3:443 and 10.1.2.4/24"), "<masked-1>:443 and <masked-2>");
}

TEST(Masker, WhatKeepsANumberInOneLineKeepsNoneInAnother) {
    EXPECT_EQ(masked(high, "version 10.1.2.3\naddress 10.1.2.3\nversion 10.1.2.4"),
              "version 10.1.2.3\naddress <masked-1>\nversion 10.1.2.4");
}

TEST(Masker, GivesTheSameSecretTheSameMaskAndDifferentOnesDifferentMasks) {
    Masker masker(everything, names);
    EXPECT_EQ(masker.masked("password hunter2x\npassword hunter3x\nsecret: hunter2x"),
              "password <masked-1>\npassword <masked-2>\nsecret: <masked-1>");
    EXPECT_EQ(masker.masked("snmp-server community hunter3x RO"), "snmp-server community <masked-2> RO");
    EXPECT_EQ(masker.masked("from 10.1.2.3 to 10.1.2.3/24, 10.1.2.4"),
              "from <masked-3> to <masked-3>, <masked-4>");
}

TEST(Masker, KnowsAnAddressInEachOfItsSpellings) {
    EXPECT_EQ(masked(high, "52:54:00:AB:cd:ef 52-54-00-ab-cd-ef 5254.00ab.cdef"),
              "<masked-1> <masked-1> <masked-1>");
    EXPECT_EQ(masked(high, "2001:db8::1 2001:DB8:0:0:0:0:0:1 2001:db8::2"),
              "<masked-1> <masked-1> <masked-2>");
}

TEST(Masker, AnotherMessageHasMasksOfItsOwn) {
    EXPECT_EQ(masked(normal, "password hunter2x"), "password <masked-1>");
    EXPECT_EQ(masked(normal, "password hunter3x"), "password <masked-1>");
}

TEST(Masker, TakesASecretOutWhereNothingTellsWhatItIs) {
    Masker masker(normal, names);
    const std::string first = masker.masked("the peer said Xk29fLm3pQ, and Xk29fLm3pQR");
    EXPECT_EQ(masker.masked("password Xk29fLm3pQ"), "password <masked-1>");
    EXPECT_EQ(masker.without_known(first), "the peer said <masked-1>, and Xk29fLm3pQR");
}

TEST(Masker, DoesNotTakeAWordForASecretBecauseSomebodyDid) {
    Masker masker(normal, names);
    const std::string sentence = "the public address of the switch";
    EXPECT_EQ(masker.masked("snmp-server community public RO"), "snmp-server community <masked-1> RO");
    EXPECT_EQ(masker.without_known(masker.masked(sentence)), sentence);
}

TEST(Masker, MasksLinesAsOneText) {
    Masker masker(normal, names);
    std::vector<std::string> lines{"a",    "-----BEGIN PRIVATE KEY-----", "AAAA",
                                   "BBBB", "-----END PRIVATE KEY-----",   ""};
    masker.mask_lines(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "-----BEGIN PRIVATE KEY-----", "<masked-1>",
                                               "-----END PRIVATE KEY-----", ""}));
    std::vector<std::string> none;
    masker.mask_lines(none);
    EXPECT_TRUE(none.empty());
}

TEST(Masker, APrivateKeyWithoutAnEndIsMaskedForAsLongAsItGoesOn) {
    const std::string result =
        masked(normal, "-----BEGIN PRIVATE KEY-----\nAAAABBBB\nCCCCDDDD\nshow version!\nversion 1.0\n");
    EXPECT_FALSE(holds(result, "AAAABBBB") || holds(result, "CCCCDDDD")) << result;
    EXPECT_TRUE(holds(result, "\nshow version!\nversion 1.0\n")) << result;
}

TEST(Masker, KnownNamesAreMaskedAsALevelAsks) {
    for (const Privacy& privacy : {normal, high, with_host_name, everything}) {
        Masker masker(privacy, {"switch1", "SN-1"});
        EXPECT_EQ(masker.masked_host_name("switch1") == "switch1", !privacy.host_name);
        EXPECT_EQ(masker.masked_serial_number("SN-1") == "SN-1", !privacy.high);
    }
    Masker masker(everything, {"unknown", "unknown"});
    EXPECT_EQ(masker.masked_serial_number("unknown"), "unknown");
    EXPECT_EQ(masker.masked("unknown"), "unknown");
    Masker nameless(everything, {});
    EXPECT_EQ(nameless.masked("a text"), "a text");
}

TEST(Masker, AHostNameIsTextAndNoPattern) {
    Masker masker(with_host_name, {"a.*(b", ""});
    EXPECT_EQ(masker.masked("axxb and a.*(b"), "axxb and <masked-1>");
}

}  // namespace
}  // namespace callhome::service
