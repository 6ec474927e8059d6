// A finder that remembers finds what one finds that does not.
#include "privacy/secret_finder.h"

#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <array>

#include "corpus.h"
#include "privacy/masker.h"

namespace callhome::service {
namespace {

const KnownNames names{"core-sw7.example.net", "SN-48151623"};
constexpr std::array levels{Privacy{false, false}, Privacy{true, false}, Privacy{false, true},
                            Privacy{true, true}};

using Texts = std::vector<std::string>;

// What the texts of one message become, in all the ways there are.
Texts masked(Masker& masker, const Texts& texts) {
    Texts result;
    for (const std::string& text : texts) {
        result.push_back(masker.masked(text));
    }
    Texts lines = texts;
    masker.mask_lines(lines);
    result.insert(result.end(), lines.begin(), lines.end());
    result.push_back(masker.masked_host_name(names.host_name));
    result.push_back(masker.masked_serial_number(names.serial_number));
    for (std::string& text : result) {
        text = masker.without_known(std::move(text));
    }
    return result;
}

// Few different ones, so that the same texts and secrets come again.
Texts some_texts() {
    constexpr std::size_t step = 9;
    Texts texts{"",
                "nothing",
                "the peer said Xk29fLm3pQ",
                "password Xk29fLm3pQ and Yk38fLm3pR",
                "core-sw7: 10.1.2.3, SN-48151623",
                "login of core-sw7.example.net with Yk38fLm3pR failed",
                "version 1.2.3.4 of 10.1.2.3\nsecret: hunter2x\n\n-----BEGIN PRIVATE KEY-----\nAAAA\nBBBB\n"
                "-----END PRIVATE KEY-----\nb"};
    for (const char* file : {"secrets.txt", "identities.txt", "host_names.txt"}) {
        const auto forms = tests::read_forms(file);
        for (std::size_t i = 0; i < forms.size(); i += step) {
            texts.push_back(forms[i].text());
        }
    }
    for (const std::string& text : tests::read_texts("kept.txt")) {
        texts.push_back(text);
    }
    return texts;
}

TEST(SecretFinder, FindsInEachMessageWhatANewOneFinds) {
    const Texts texts = some_texts();
    const auto message = rc::gen::container<Texts>(rc::gen::elementOf(texts));
    EXPECT_TRUE(rc::check("as if each message were the first", [&] {
        const Privacy privacy = *rc::gen::elementOf(levels);
        // From such that hold next to nothing to such that hold everything.
        const FindingsLimits limits{*rc::gen::inRange<std::size_t>(0, 20'000),
                                    *rc::gen::inRange<std::size_t>(1, 100)};
        const auto finder = std::make_shared<SecretFinder>(privacy, names, limits);
        for (const Texts& each : *rc::gen::container<std::vector<Texts>>(message)) {
            Masker fresh(privacy, names);
            Masker with_memory(finder);
            RC_ASSERT(masked(with_memory, each) == masked(fresh, each));
        }
    }));
}

TEST(SecretFinder, EachMessageHasSecretsOfItsOwn) {
    const auto finder = std::make_shared<SecretFinder>(levels.front(), names);
    Masker first(finder);
    EXPECT_EQ(first.masked("password Xk29fLm3pQ"), "password <masked-1>");
    EXPECT_EQ(first.without_known("Xk29fLm3pQ or Yk38fLm3pR"), "<masked-1> or Yk38fLm3pR");
    Masker second(finder);
    EXPECT_EQ(second.masked("password Yk38fLm3pR"), "password <masked-1>");
    EXPECT_EQ(second.without_known("Xk29fLm3pQ or Yk38fLm3pR"), "Xk29fLm3pQ or <masked-1>");
}

TEST(SecretFinder, IsForOneSettingAndTheseNames) {
    const SecretFinder finder({true, false}, names);
    EXPECT_TRUE(finder.is_for({true, false}, names));
    EXPECT_FALSE(finder.is_for({false, false}, names));
    EXPECT_FALSE(finder.is_for({true, true}, names));
    EXPECT_FALSE(finder.is_for({true, false}, {"other", names.serial_number}));
    EXPECT_FALSE(finder.is_for({true, false}, {names.host_name, "other"}));
}

TEST(SecretFinder, LooksForNoMoreSecretsThanThereIsRoomFor) {
    std::string text;
    for (std::size_t i = 0; i < 2 * most_known_secrets; ++i) {
        text += "password Xk29fLm3p" + std::to_string(i) + "\n";
    }
    SecretFinder finder({}, names);
    EXPECT_EQ(finder.found_in(text).secrets.size(), 2 * most_known_secrets);
    EXPECT_EQ(finder.found_in(text).to_learn.size(), most_known_secrets);
}

Findings findings_of(std::size_t secrets) {
    return {std::vector<Found>(secrets, Found{0, 1, "a"}), {}};
}

TEST(FindingsMemory, ForgetsWhatWasNotAskedForTheLongestTime) {
    FindingsMemory memory({100'000, 2});
    memory.keep("one", findings_of(1));
    memory.keep("two", findings_of(2));
    ASSERT_NE(memory.of("one"), nullptr);
    memory.keep("three", findings_of(3));
    EXPECT_EQ(memory.texts(), 2U);
    EXPECT_EQ(memory.of("two"), nullptr);
    ASSERT_TRUE(memory.of("one") != nullptr && memory.of("three") != nullptr);
    EXPECT_EQ(memory.of("one")->secrets.size(), 1U);
    EXPECT_EQ(memory.of("three")->secrets.size(), 3U);
}

TEST(FindingsMemory, HoldsNoMoreBytesThanItMay) {
    constexpr std::size_t most = 10'000;
    FindingsMemory memory({most, 1000});
    for (std::size_t i = 0; i < 100; ++i) {
        memory.keep(std::string(100, 'a') + std::to_string(i), findings_of(i % 10));
        EXPECT_LE(memory.bytes(), most);
    }
    EXPECT_GT(memory.texts(), 5U);
    EXPECT_TRUE(memory.is_kept(std::string(100, 'a')));
    EXPECT_FALSE(memory.is_kept(std::string(most, 'a')));
}

}  // namespace
}  // namespace callhome::service
