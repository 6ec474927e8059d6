// Receivers by HTTP that answer in ways of their own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "delivery/http_client.h"
#include "delivery/http_way.h"
#include "delivery/lane.h"
#include "lone_attempt.h"
#include "scripted_server.h"
#include "temporary_folder.h"

namespace callhome::service {
namespace {

using tests::HttpServer;

constexpr const char* good_head = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
constexpr const char* endless_head = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

struct Post {
    HttpRoute route = {};
    std::string key = {};
    std::filesystem::path server_folder = {};
    std::chrono::seconds total{20};

    Outcome to(const std::string& url, const std::string& content = "<a/>") const {
        TransferLimits limits;
        limits.total = total;
        limits.server_folder = server_folder;
        DeliveryJob job;
        job.carrier = Carrier::http;
        job.receiver = url;
        job.http = route;
        job.content_type = "text/plain; charset=utf-8";
        job.key = key;
        job.content = std::make_shared<const std::string>(content);
        return tests::attempt_alone(job, limits);
    }
};

// For those that wait in vain.
constexpr std::chrono::seconds a_while{2};

std::string url_of(const HttpServer& server) {
    return "http://127.0.0.1:" + std::to_string(server.port()) + "/";
}

TEST(HttpAnswers, BearTheKeyOfTheMessage) {
    const HttpServer server("HTTP/1.1 200 OK");
    EXPECT_EQ((Post{.key = "7.1.1700000000.0a@switch1"}.to(url_of(server)).verdict), Verdict::delivered);
    EXPECT_NE(server.requests().at(0).find("\r\nIdempotency-Key: \"7.1.1700000000.0a@switch1\"\r\n"),
              std::string::npos);
}

TEST(HttpAnswers, ThatNeverEndCountByTheirStatus) {
    std::atomic<std::size_t> written = 0;
    const HttpServer server([&](const HttpServer::Write& write) {
        write(endless_head);
        const std::string chunk = "1000\r\n" + std::string(0x1000, 'x') + "\r\n";
        while (write(chunk)) {
            written += chunk.size();
        }
    });
    const Outcome outcome = Post{}.to(url_of(server));
    EXPECT_EQ(outcome.verdict, Verdict::delivered) << outcome.reason;
    EXPECT_GT(written, 0U);
}

TEST(HttpAnswers, WhoseBodyDoesNotComeCountByTheirStatus) {
    const HttpServer silent([](const HttpServer::Write& write) { write(good_head); });
    EXPECT_EQ(Post{.total = a_while}.to(url_of(silent)).verdict, Verdict::delivered);
    const HttpServer refusing(
        [](const HttpServer::Write& write) { write("HTTP/1.1 410 Gone\r\nContent-Length: 5\r\n\r\nno"); });
    EXPECT_EQ(Post{.total = a_while}.to(url_of(refusing)).verdict, Verdict::refused);
}

TEST(HttpAnswers, WhoseHeadIsNotWholeAreNone) {
    const HttpServer server(
        [](const HttpServer::Write& write) { write("HTTP/1.1 200 OK\r\nServer: x\r\n"); });
    EXPECT_EQ(Post{.total = a_while}.to(url_of(server)).verdict, Verdict::postponed);
}

TEST(HttpAnswers, WhoseHeadNeverEndsAreNone) {
    const HttpServer server([](const HttpServer::Write& write) {
        write("HTTP/1.1 200 OK\r\n");
        while (write("X-More: " + std::string(1000, 'x') + "\r\n")) {
        }
    });
    const Outcome outcome = Post{}.to(url_of(server));
    EXPECT_EQ(outcome.verdict, Verdict::postponed);
    EXPECT_EQ(outcome.reason, "the head of its answer is too long");
}

TEST(HttpAnswers, ThatOnlyPromiseAnotherOneAreNone) {
    const HttpServer server(
        [](const HttpServer::Write& write) { write("HTTP/1.1 102 Processing\r\n\r\n"); });
    EXPECT_EQ(Post{.total = a_while}.to(url_of(server)).verdict, Verdict::postponed);
}

class HttpProxyLogin : public testing::Test {
 protected:
    void lay_down(const std::string& text, mode_t mode = 0600) {
        const auto file = folder_ / "127.0.0.1.proxy";
        std::ofstream(file) << text;
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    }
    Outcome post(const HttpServer& proxy, const std::string& url = "http://collector.example.net/") const {
        return Post{.route = {.proxy = "127.0.0.1", .proxy_port = proxy.port(), .vrf_name = ""},
                    .key = "",
                    .server_folder = folder_.path()}
            .to(url);
    }

    TemporaryFolder folder_;
};

TEST_F(HttpProxyLogin, GoesToTheProxy) {
    const HttpServer proxy("HTTP/1.1 200 OK");
    lay_down("user ada\nsecret enigma: 1");
    EXPECT_EQ(post(proxy).verdict, Verdict::delivered);
    // printf 'ada:enigma: 1' | base64
    EXPECT_NE(proxy.requests().at(0).find("\r\nProxy-Authorization: Basic YWRhOmVuaWdtYTogMQ==\r\n"),
              std::string::npos)
        << proxy.requests().at(0);
}

TEST_F(HttpProxyLogin, ThatIsRefusedIsToldAsSuch) {
    lay_down("user ada\nsecret enigma");
    for (const char* url : {"http://collector.example.net/", "https://collector.example.net/"}) {
        const HttpServer proxy("HTTP/1.1 407 Proxy Authentication Required");
        const Outcome outcome = post(proxy, url);
        EXPECT_EQ(outcome.verdict, Verdict::postponed);
        EXPECT_EQ(outcome.reason, "HTTP status 407: the login in its settings is refused there") << url;
    }
}

TEST_F(HttpProxyLogin, ThatIsRefusedWithTheStatusOfReceiversIsToldAsSuch) {
    lay_down("user ada\nsecret enigma");
    const std::string refused = "HTTP status 401: the login in its settings is refused there";
    for (const auto& [url, reason] : {
             std::pair("http://collector.example.net/", refused + ", or a login is wanted behind it"),
             std::pair("https://collector.example.net/", refused),
         }) {
        const HttpServer proxy("HTTP/1.1 401 Unauthorized");
        const Outcome outcome = post(proxy, url);
        EXPECT_EQ(outcome.verdict, Verdict::postponed) << url;
        EXPECT_EQ(outcome.reason, reason);
    }
}

TEST_F(HttpProxyLogin, ThatIsNotSentIsNotWhatAReceiverRefuses) {
    const HttpServer proxy("HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(post(proxy).verdict, Verdict::refused);
}

TEST_F(HttpProxyLogin, IsNotSentToAReceiverWithoutAProxy) {
    const HttpServer server("HTTP/1.1 200 OK");
    lay_down("user ada\nsecret enigma");
    Post{.route = {}, .key = "", .server_folder = folder_.path()}.to(url_of(server));
    EXPECT_EQ(server.requests().at(0).find("uthorization"), std::string::npos);
}

TEST_F(HttpProxyLogin, ThatOthersMayReadIsNotUsed) {
    const HttpServer proxy("HTTP/1.1 200 OK");
    lay_down("user ada\nsecret enigma", 0644);
    const Outcome outcome = post(proxy);
    EXPECT_EQ(outcome.verdict, Verdict::postponed);
    EXPECT_TRUE(outcome.reason.starts_with("the settings of this proxy do not count: ")) << outcome.reason;
    EXPECT_TRUE(proxy.requests().empty());
}

TEST(Lanes, AreTheHostsOfUrlsAndOneForAllMail) {
    EXPECT_EQ(lane_of(Carrier::smtp, "ada@example.com"), "");
    EXPECT_EQ(lane_of(Carrier::http, "http://Collector.Example.net/a?b"), "collector.example.net:80");
    EXPECT_EQ(lane_of(Carrier::http, "https://ada:enigma@collector.example.net"),
              "collector.example.net:443");
    EXPECT_EQ(lane_of(Carrier::http, "https://[2001:DB8::1]:8443/"), "[2001:db8::1]:8443");
    EXPECT_EQ(lane_of(Carrier::http, "nonsense:::"), "");
}

}  // namespace
}  // namespace callhome::service
