// What composing remembers is never told of another message.
#include <gtest/gtest.h>
#include <rapidcheck.h>

#include "messages/message_composer.h"
#include "protocol/records/message.h"
#include "samples.h"

namespace callhome::service {
namespace {

const MessageStamp stamp{"1700000000.0123456789abcdef@switch1", 1'700'000'000};

// The switch and its settings as they are when a message is made.
struct Moment {
    Configuration configuration = tests::sample_configuration();
    SystemInventory inventory = tests::sample_inventory();
    std::string text = "event";

    Moment() { inventory.serial_number = "SN-48151623"; }
};

std::vector<std::string> composed(const Moment& moment, ComposerMemory* memory) {
    std::vector<Taker> takers;
    for (const Profile& profile : moment.configuration.profiles) {
        takers.push_back({&profile, Transport::http, {"https://example.com/"}});
    }
    MessageType type = *event_type("SUP_FAILURE", protocol::severity_of_its_name);
    type.sections |= section_state | section_interfaces | section_hardware | section_configuration;
    const MessageSubject subject{&type, moment.text, "", "ada"};
    const auto messages =
        memory != nullptr
            ? compose_messages(subject, stamp, takers, moment.configuration, moment.inventory, *memory)
            : compose_messages(subject, stamp, takers, moment.configuration, moment.inventory);
    std::vector<std::string> texts;
    for (const NewMessage& message : messages) {
        texts.push_back(message.subject + "\n" + message.content);
    }
    return texts;
}

const std::vector<void (*)(Moment&)> changes{
    [](Moment& now) { now.configuration.privacy.high = !now.configuration.privacy.high; },
    [](Moment& now) { now.configuration.privacy.host_name = !now.configuration.privacy.host_name; },
    [](Moment& now) { now.inventory.host_name = "switch2"; },
    [](Moment& now) { now.inventory.host_name = "switch1"; },
    [](Moment& now) { now.inventory.serial_number = "SN-2"; },
    [](Moment& now) { now.inventory.serial_number = "SN-48151623"; },
    [](Moment& now) { now.inventory.interfaces.front().addresses = {"192.0.2.77/24"}; },
    [](Moment& now) { now.configuration.contact["sysContact"] += "a"; },
    [](Moment& now) {
        now.configuration.profiles.front().urls = {{1, "https://ada:Xk29fLm3pQ@example.com/"}};
    },
    [](Moment& now) {
        now.configuration.profiles.front().urls = {{1, "https://example.com/"}};
    },
    [](Moment& now) {
        now.configuration.user_commands = {{1, "all", "show password Yk38fLm3pR"}};
    },
    [](Moment& now) { now.configuration.user_commands.clear(); },
    [](Moment& now) { now.configuration.profiles.front().name = "switch2"; },
    [](Moment& now) { now.configuration.mail.smtp_server = "192.0.2.1"; },
    [](Moment& now) {
        now.configuration.mail_servers = {{"192.0.2.9", {}, 25, 10, "", 0}};
    },
    [](Moment& now) { now.configuration.http.proxy.server = "proxy.example.com"; },
    [](Moment& now) { now.configuration.periodic_inventory.notification = true; },
    [](Moment& now) { now.configuration.enabled = !now.configuration.enabled; },
    [](Moment& now) { now.text = "Xk29fLm3pQ of switch1, SN-48151623"; },
    [](Moment& now) { now.text = "Yk38fLm3pR of switch2, SN-2"; }};

TEST(ComposerMemory, TellsWhatIsAfterAnyChange) {
    EXPECT_TRUE(rc::check("as if each message were the first", [] {
        Moment moment;
        moment.configuration.profiles.push_back(
            tests::profile_of("xml", protocol::MessageFormat::xml, {"ops@example.com"}));
        ComposerMemory memory;
        const auto numbers =
            *rc::gen::container<std::vector<std::size_t>>(rc::gen::inRange<std::size_t>(0, changes.size()));
        for (const std::size_t number : numbers) {
            changes[number](moment);
            RC_ASSERT(composed(moment, &memory) == composed(moment, nullptr));
        }
    }));
}

TEST(ComposerMemory, EachChangeIsSeenInTheNextMessage) {
    for (std::size_t number = 0; number < changes.size(); ++number) {
        // Nothing is yet as a change will have it.
        Moment moment;
        moment.inventory.host_name = "switch3";
        moment.inventory.serial_number = "SN-3";
        moment.configuration.user_commands = {{1, "all", "show clock"}};
        ComposerMemory memory;
        const auto before = composed(moment, &memory);
        changes[number](moment);
        EXPECT_NE(composed(moment, &memory), before) << number;
    }
}

TEST(ComposerMemory, KeepsTheFinderWhileNothingThatItDependsOnChanges) {
    Moment moment;
    ComposerMemory memory;
    composed(moment, &memory);
    const auto first = memory.finder;
    moment.text = "another";
    moment.configuration.enabled = false;
    composed(moment, &memory);
    EXPECT_EQ(memory.finder, first);
    moment.configuration.privacy.high = true;
    composed(moment, &memory);
    EXPECT_NE(memory.finder, first);
}

}  // namespace
}  // namespace callhome::service
