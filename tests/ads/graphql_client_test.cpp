// GraphQLClient against the stand-in service's /graphql and against loopback servers that
// fail, stall or answer the wrong shape.
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "server/server.h"
#include "tests/ads/ads_fixture.h"
#include "tests/service/raw_server.h"

namespace ads_test {
namespace {

namespace fs = std::filesystem;
using testing_servers::RawServer;
using Store = std::map<std::string, std::string>;

// Settings keys that storeOld() fills and stored() reads back. An id under a key outside this list
// would go unnoticed by the comparisons below.
const char* kIdKeys[] = {"reward_id", "inter_id", "appOpen_id", "banner_id", "native_id"};

// Runs the GraphQLClient of scene 1 against an endpoint the test picks: a real server from
// serve(), a RawServer, or the dead port set in SetUp(). The endpoint has to be chosen before the
// scene opens, since opening it sends the request.
class GraphQLTest : public AdsTest {
  protected:
    fs::path dir;
    std::unique_ptr<PelkoServer::Server> server;

    void SetUp() override {
        AdsTest::SetUp();
        // The scene builder reads this flag when scene 1 loads, not when it is registered, so
        // setting it after the base SetUp() is early enough.
        withGraphQL = true;
        // Process id and test name keep concurrent runs apart. A parameterised test's name holds a
        // slash, as in StoresAndRemovesByStatus/EmptyList, so the path can gain a level, which
        // create_directories() makes too.
        dir = fs::temp_directory_path() /
              ("pelko-graphql-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        useEndpoint("http://127.0.0.1:9/graphql");  // nothing listens there
    }
    void TearDown() override {
        harness_.reset();  // closes the kept-alive connection, so the server stops at once
        server.reset();
        // Only after the server is gone, because its database file lives in this directory. The
        // base TearDown() may follow the harness's end since it touches nothing but the static
        // clock.
        fs::remove_all(dir);
        AdsTest::TearDown();
    }
    void useEndpoint(const std::string& url) {
        PelkoJump::Config c;
        c.GRAPHQL_ENDPOINT = url;
        c.apply();
    }
    // The stand-in service with these entries.
    void serve(const std::string& entries) {
        // Wraps a bare JSON array into the catalogue's object, so "[]" becomes {"ads": []}, and
        // hands it to the overload below.
        serve(PelkoServer::AdsCatalogue::parse("{\"ads\": " + entries + "}", "test"));
    }
    // Starts the server and points the client at it. Port 0 lets the system pick a free port, so
    // the URL can be built only after start(). A failing ASSERT_TRUE leaves just this function,
    // not the test that called it.
    void serve(PelkoServer::AdsCatalogue ads) {
        PelkoServer::ServerOptions options;
        options.dbPath = (dir / "server.db").string();
        options.port = 0;
        options.threads = 2;
        options.ads = std::move(ads);
        server = std::make_unique<PelkoServer::Server>(options);
        ASSERT_TRUE(server->start());
        useEndpoint("http://127.0.0.1:" + std::to_string(server->port()) + "/graphql");
    }
    // Looked up on each call, because opening scene 1 again brings a new client; a reference kept
    // across open() would belong to the old one.
    GraphQLClient& client() { return *GraphQLClient::Instance; }
    // Opens the menu and frames until its request has been answered.
    void fetch() {
        // Either log line ends the wait, so a failed request does not use up the whole time limit.
        // The log keeps its earlier lines, so a second fetch() in one test would return without
        // waiting; Failing counts lines for that reason.
        open(Constants::HOME_SCENE);
        ASSERT_TRUE(waitFor([&] { return log.contains("Received: ") || log.contains("Error: "); }));
        h.frame();
    }
    // Leaves out keys that are absent, so comparing the map with an expected one checks removals
    // as well as values: a removed id is a missing entry, not an empty string.
    Store stored() {
        Store out;
        for (const char* k : kIdKeys)
            if (h.settings().hasKey(k)) out[k] = h.settings().getString(k);
        return out;
    }
    void storeOld() {
        for (const char* k : kIdKeys) h.settings().setString(k, std::string("old-") + k);
    }
};

// Builds one catalogue entry as JSON. The suffix marks every value, so "A" gives "bannerA",
// "openA" and version "2.A", and a test can tell which entry an id came from. The name is pasted
// in unescaped, which lets a caller pass JSON escapes. Mind the order of the flags: reward, inter,
// appOpen, banner, native.
std::string entry(const std::string& name, const std::string& suffix, bool reward, bool inter,
                  bool appOpen, bool banner, bool native = true) {
    auto b = [](bool v) { return v ? "true" : "false"; };
    return R"({"id": "1", "attributes": {"name": ")" + name + R"(", "banner_id": "banner)" +
           suffix + R"(", "inter_id": "inter)" + suffix + R"(", "native_id": "native)" + suffix +
           R"(", "appOpen_id": "open)" + suffix + R"(", "reward_id": "reward)" + suffix +
           R"(", "banner_id_status": )" + b(banner) + R"(, "inter_id_status": )" + b(inter) +
           R"(, "native_id_status": )" + b(native) + R"(, "appOpen_id_status": )" + b(appOpen) +
           R"(, "reward_id_status": )" + b(reward) + R"(, "appVersion": "2.)" + suffix + R"("}})";
}

TEST(GraphQLQuery, IsTheFixedQueryOnOneLineInAn852ByteBody) {
    std::string fields;
    // The order matters, as the query is compared character by character. Each field follows 16
    // spaces where a line break with indentation might be expected.
    for (const char* f : {"type",
                          "name",
                          "text",
                          "ads_id",
                          "banner_id",
                          "inter_id",
                          "native_id",
                          "appOpen_id",
                          "reward_id",
                          "ads_txt_id",
                          "adShow_status",
                          "banner_id_status",
                          "inter_id_status",
                          "native_id_status",
                          "appOpen_id_status",
                          "reward_id_status",
                          "click",
                          "url1",
                          "url2",
                          "url3",
                          "url4",
                          "url5",
                          "isNormalUpdate",
                          "isForceUpdate",
                          "appVersion",
                          "createdAt",
                          "updatedAt",
                          "publishedAt"})
        fields += std::string(16, ' ') + f;
    // The 28 fields take 28 * 16 = 448 spaces and 257 letters, 705 in all. The braces, outer names
    // and their spaces add 135, which makes 840, and the {"query":"..."} wrapper adds 12, giving
    // the 852 checked below.
    std::string query = std::string(8, ' ') + "{" + std::string(10, ' ') + "adsAds {" +
                        std::string(12, ' ') + "data {" + std::string(14, ' ') + "attributes {" +
                        fields + std::string(14, ' ') + "}" + std::string(14, ' ') + "id" +
                        std::string(12, ' ') + "}" + std::string(10, ' ') + "}" +
                        std::string(8, ' ') + "}";
    EXPECT_EQ(GraphQLClient::queryText(), query);
    // The query holds no quotes, backslashes or line breaks, so it stands in the JSON string
    // without any escaping.
    EXPECT_EQ(GraphQLClient::requestBody(), "{\"query\":\"" + query + "\"}");
    EXPECT_EQ(GraphQLClient::requestBody().size(), 852u);
}

TEST_F(GraphQLTest, PostsTheBodyWithItsTwoHeaders) {
    RawServer raw([](RawServer& s, int fd) {
        if (s.readRequest(fd).empty()) return;
        RawServer::sendAll(fd, RawServer::answer(200, R"({"data":{"adsAds":{"data":[]}}})"));
    });
    useEndpoint(raw.url() + "graphql");
    fetch();
    auto requests = raw.requests();
    // An ASSERT, because requests[0] is read next; it also shows that the client asked just once.
    ASSERT_EQ(requests.size(), 1u);
    const std::string& r = requests[0];
    EXPECT_EQ(r.rfind("POST /graphql HTTP/1.1\r\n", 0), 0u) << r;
    // Counts whole header lines, so a longer value does not match and a header sent twice gives 2.
    // The search resumes at p + 1, not past the match, because two adjacent equal lines share the
    // line break between them.
    auto headerCount = [&](const std::string& line) {
        size_t n = 0;
        for (size_t p = r.find("\r\n" + line + "\r\n"); p != std::string::npos;
             p = r.find("\r\n" + line + "\r\n", p + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(headerCount("Content-Type: application/json"), 1u) << r;
    EXPECT_EQ(headerCount("User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) "
                          "AppleWebKit/537.36 (KHTML, like Gecko) Chrome/58.0.3029.110 "
                          "Safari/537.3"),
              1u)
        << r;
    // The body starts 4 characters after the start of the blank line's "\r\n\r\n".
    EXPECT_EQ(r.substr(r.find("\r\n\r\n") + 4), GraphQLClient::requestBody());
    EXPECT_FALSE(client().rewardIdStatus);
    EXPECT_FALSE(client().interIdStatus);
}

TEST_F(GraphQLTest, AppliesAMatchingEntryWithEveryLogLine) {
    // The name has spaces around it and an escaped tab at its end, yet must match, while the log
    // shows it untrimmed. The native status is false here, and nativeA is stored all the same.
    serve("[" + entry("  Pelka Bounce \\t", "A", true, true, true, true, false) + "]");
    fetch();
    EXPECT_TRUE(client().rewardIdStatus);
    EXPECT_TRUE(client().interIdStatus);
    EXPECT_EQ(stored(), (Store{{"reward_id", "rewardA"},
                               {"inter_id", "interA"},
                               {"appOpen_id", "openA"},
                               {"banner_id", "bannerA"},
                               {"native_id", "nativeA"}}));
    std::vector<std::string> expected = {
        "Id=====rewardA",
        "Game Name+++++++  Pelka Bounce \t",
        "Reward ad is enabled.",
        "appOpen_id ad is enabled.",
        "banner_id ad is enabled.",
        "Stored IDs: Banner: bannerA, Inter: interA, Native: nativeA, AppOpen: openA, Reward: "
        "rewardA",
        "Name:2.A"};
    // Gathers the expected lines in the order they were logged and skips all others, so the
    // comparison fails on a missing, repeated or misplaced line.
    std::vector<std::string> got;
    bool received = false;
    for (auto& l : log.lines()) {
        if (l.text.rfind("Received: {\"data\":{\"adsAds\":{\"data\":[{", 0) == 0) received = true;
        for (auto& e : expected)
            if (l.text == e) got.push_back(l.text);
    }
    EXPECT_TRUE(received);
    EXPECT_EQ(got, expected);
}

// One catalogue and its outcome: after is the full set of ids left in the settings, reward and
// inter are the client's flags, and lines must each occur somewhere in the log, in no set order.
struct ApplyCase {
    const char* name;
    std::string entries;
    bool oldStored;
    Store after;
    bool reward, inter;
    std::vector<std::string> lines;
};

class Applying : public GraphQLTest, public ::testing::WithParamInterface<ApplyCase> {};

TEST_P(Applying, StoresAndRemovesByStatus) {
    const ApplyCase& c = GetParam();
    if (c.oldStored) storeOld();
    serve(c.entries);
    fetch();
    EXPECT_EQ(stored(), c.after);
    EXPECT_EQ(client().rewardIdStatus, c.reward);
    EXPECT_EQ(client().interIdStatus, c.inter);
    for (auto& line : c.lines) EXPECT_TRUE(log.contains(line)) << line;
    // Without its flag a play button starts the run at once.
    if (!c.inter) {
        // One button per case, since a press that starts the run leaves the menu scene. With both
        // flags true neither is pressed.
        client().GameOverPlayButton();
        h.frame();
        EXPECT_EQ(scene(), Constants::GAME_SCENE);
    } else if (!c.reward) {
        client().OnPlayButtonClicked();
        h.frame();
        EXPECT_EQ(scene(), Constants::GAME_SCENE);
    }
}

// What storeOld() writes, spelled out; a case that expects kOld expects that nothing was touched.
const Store kOld = {{"reward_id", "old-reward_id"},
                    {"inter_id", "old-inter_id"},
                    {"appOpen_id", "old-appOpen_id"},
                    {"banner_id", "old-banner_id"},
                    {"native_id", "old-native_id"}};

// In LastMatchingEntryDecides, A and B match and X does not. Both matches are logged, but B's
// disabled reward and banner remove those two ids, leaving interB, openB and nativeB. In the last
// case only nativeC stays, though the log line still names all five ids received.
INSTANTIATE_TEST_SUITE_P(
    Entries, Applying,
    ::testing::Values(
        ApplyCase{"OtherLetterCaseDoesNotMatch",
                  "[" + entry("pelka bounce", "A", true, true, true, true) + "]",
                  true,
                  kOld,
                  false,
                  false,
                  {}},
        ApplyCase{"EmptyList", "[]", true, kOld, false, false, {}},
        ApplyCase{"LastMatchingEntryDecides",
                  "[" + entry("Pelka Bounce", "A", true, true, true, true) + ", " +
                      entry("Another Game", "X", true, true, true, true) + ", " +
                      entry("Pelka Bounce ", "B", false, true, true, false) + "]",
                  true,
                  {{"inter_id", "interB"}, {"appOpen_id", "openB"}, {"native_id", "nativeB"}},
                  false,
                  true,
                  {"Id=====rewardA", "Id=====rewardB", "Reward ad is disabled.",
                   "banner_id is disabled."}},
        ApplyCase{"DisabledIdsAreRemovedNativeIsStoredAlways",
                  "[" + entry("Pelka Bounce", "C", false, false, false, false, false) + "]",
                  true,
                  {{"native_id", "nativeC"}},
                  false,
                  false,
                  {"Reward ad is disabled.", "inter_id is disabled.", "appOpen_id is disabled.",
                   "banner_id is disabled.",
                   "Stored IDs: Banner: bannerC, Inter: interC, Native: nativeC, AppOpen: openC, "
                   "Reward: rewardC"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    // Handles one connection of the RawServer. When null, no server is started and the endpoint
    // stays on the port where nothing listens.
    std::function<void(RawServer&, int)> script;
    // Start of the expected line, which must also be logged at Error level.
    const char* errorLine;
};

class Failing : public GraphQLTest, public ::testing::WithParamInterface<FailureCase> {};

// Nothing is stored or removed, both flags stay false, and both play buttons start the run.
TEST_P(Failing, ChangesNothingAndBothButtonsStartTheRun) {
    const FailureCase& c = GetParam();
    storeOld();
    std::optional<RawServer> raw;
    if (c.script) {
        raw.emplace(c.script);
        useEndpoint(raw->url() + "graphql");
    }
    // A count, not contains(), because the first failure's line is still in the log when the
    // second client fails. Waiting for exactly 1 and then 2 also requires that each failure is
    // logged once.
    auto failures = [&] {
        int n = 0;
        for (auto& l : log.lines())
            n += l.level == engine::LogLevel::Error && l.text.find(c.errorLine) == 0;
        return n;
    };
    open(Constants::HOME_SCENE);
    ASSERT_TRUE(waitFor([&] { return failures() == 1; })) << log.joined();
    EXPECT_EQ(stored(), kOld);
    EXPECT_FALSE(client().rewardIdStatus);
    EXPECT_FALSE(client().interIdStatus);
    client().OnPlayButtonClicked();
    h.frame();
    EXPECT_EQ(scene(), Constants::GAME_SCENE);
    open(Constants::HOME_SCENE);  // a new client asks again, and fails again
    ASSERT_TRUE(waitFor([&] { return failures() == 2; })) << log.joined();
    client().GameOverPlayButton();
    h.frame();
    EXPECT_EQ(scene(), Constants::GAME_SCENE);
}

// Script that sends one fixed answer. Status and body are captured by value, because the script
// runs long after this call has returned.
std::function<void(RawServer&, int)> answering(int status, std::string body) {
    return [status, body](RawServer& s, int fd) {
        if (s.readRequest(fd).empty()) return;
        RawServer::sendAll(fd, RawServer::answer(status, body));
    };
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Failing,
    ::testing::Values(
        FailureCase{"NetworkDown", nullptr, "Error: "},
        FailureCase{"ServerError", answering(500, R"({"errors":[]})"), "Error: HTTP/1.1 500"},
        FailureCase{"Stalls",
                    [](RawServer& s, int fd) {
                        // Takes the request and never answers, so only the client's own time limit
                        // can end it. The fixture gives curl 2000 and 1500 ms, well within the
                        // 8000 ms of waitFor().
                        s.readRequest(fd);
                        s.waitForStop();
                    },
                    "Error: "},
        FailureCase{"ListIsAnObject", answering(200, R"({"data":{"adsAds":{"data":{"a":1}}}})"),
                    "GraphQLClient: the answer could not be mapped: $.data.adsAds.data"},
        FailureCase{"NameIsANumber",
                    answering(200, R"({"data":{"adsAds":{"data":[{"attributes":{"name":7}}]}}})"),
                    "GraphQLClient: the answer could not be mapped: "},
        FailureCase{"NotJson", answering(200, "<html>busy</html>"),
                    "GraphQLClient: the answer could not be mapped: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GraphQLTest, WithTheRewardEnabledButNoAdLoadedPlayOnlyLogsAndHidesTheBanner) {
    serve("[" + entry("Pelka Bounce", "A", true, true, true, true) + "]");
    // Before fetch(), because opening the menu already starts loading ads. The count is far above
    // what the test needs, so later loads fail too.
    net->failNextLoads(1000);
    fetch();
    // Without this flag the button would start the run, and the checks below would say nothing
    // about an ad that is not ready.
    ASSERT_TRUE(client().rewardIdStatus);
    client().OnPlayButtonClicked();
    h.frame(2);
    EXPECT_TRUE(log.contains("Rewarded ad is not ready yet."));
    EXPECT_TRUE(log.contains("Play Button Press"));
    EXPECT_TRUE(log.contains("Inner hide banner "));
    EXPECT_EQ(scene(), Constants::HOME_SCENE);
}

// The ad controller reads the ids afresh at every load: ids that arrive after its first
// loads are used by its next ones, and the play-again button then plays an interstitial.
TEST_F(GraphQLTest, StoredIdsReachTheAdControllerAndThePlayAgainButtonShowsAnInterstitial) {
    serve(PelkoServer::AdsCatalogue::defaults());  // the ad network's sample ids
    fetch();
    ASSERT_TRUE(client().interIdStatus);
    // The test never calls storeIds(), so the ids come from the service's answer, and an
    // interstitial appears only once a later load has used them.
    ASSERT_TRUE(waitFor([] { return AdmobController::Instance->interstitialAd != nullptr; }));
    client().GameOverPlayButton();
    h.frame();
    EXPECT_EQ(net->showing(), AdFormat::Interstitial);
    // The close button shows only after some seconds of the ad, so this allows up to 240 frames.
    // Closing the ad is what leads on to the game scene.
    ASSERT_TRUE(h.frameUntil([&] { return closeShown(); }, 4 * 60));
    tapAd("SafeArea/Close");
    EXPECT_EQ(scene(), Constants::GAME_SCENE);
}

}  // namespace
}  // namespace ads_test
