// The content service: the game's ads query and the GraphQL subset around it.
#include <gtest/gtest.h>

#include <fstream>

#include "test_support.h"

using namespace PelkoServerTest;
using PelkoServer::AdsCatalogue;

namespace {

// The order matters: gameQueryBody asks for the names in this order and TheGamesExactBody expects
// the answer to follow it. Adding, removing or renaming an entry also changes the request size
// checked there.
const std::vector<std::string> kAttributeNames = {"type",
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
                                                  "publishedAt"};

// The body exactly as the game builds it: the indented query with its newlines removed.
std::string gameQueryBody() {
    // Each pair is an indent width and the text after it. The indents stay in the body when the
    // newlines go, and they are then what separates one field name from the next.
    std::vector<std::pair<int, std::string>> lines = {
        {8, "{"}, {10, "adsAds {"}, {12, "data {"}, {14, "attributes {"}};
    for (const auto& name : kAttributeNames) lines.push_back({16, name});
    // Closes the attributes block first, then asks for id beside it, so id belongs to the data
    // entry and not to the attributes.
    for (auto line : std::vector<std::pair<int, std::string>>{
             {14, "}"}, {14, "id"}, {12, "}"}, {10, "}"}, {8, "}"}}) {
        lines.push_back(line);
    }
    std::string query = "\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) query += "\n";
        query += std::string(lines[i].first, ' ') + lines[i].second;
    }
    // Escapes by hand instead of using a JSON writer, so that the bytes sent are fixed by this
    // function alone. Only quotes need escaping here, since newlines are dropped and the query
    // holds no backslashes.
    std::string escaped;
    for (char c : query) {
        if (c == '"')
            escaped += "\\\"";
        else if (c != '\n')
            escaped += c;
    }
    return "{\"query\":\"" + escaped + "\"}";
}

const httplib::Headers kGameHeaders = {
    {"User-Agent",
     "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
     "Chrome/58.0.3029.110 Safari/537.3"}};

// Lets the JSON library escape the query, so callers may use quotes and newlines freely.
// gameQueryBody goes around this helper because it needs its own exact bytes.
httplib::Result ask(TestServer& server, const std::string& query) {
    return server.postRaw("/graphql", Json{{"query", query}}.dump(), "application/json");
}

// Returns the first error's message, or an empty string when there is none. Searching that empty
// string for an expected message fails, so a query accepted by mistake cannot pass as refused.
std::string errorOf(const httplib::Result& res) {
    Json j = body(res);
    if (!j.contains("errors") || j["errors"].empty()) return "";
    return j["errors"][0]["message"];
}

}  // namespace

TEST(GraphQL, TheGamesExactBody) {
    std::string request = gameQueryBody();
    ASSERT_EQ(request.size(), 852u);
    TestServer server;
    auto res = server.postRaw("/graphql", request, "application/json", kGameHeaders);
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    Json j = body(res);
    const Json& entries = j["data"]["adsAds"]["data"];
    ASSERT_TRUE(entries.is_array());
    // Must stop the test on failure, because the lines below index the first entry.
    ASSERT_EQ(entries.size(), 1u);
    const Json& entry = entries[0];
    EXPECT_EQ(entry["id"], "1");
    const Json& a = entry["attributes"];
    // All 28 attributes, in the order asked.
    std::vector<std::string> order;
    // The body is parsed a second time because nlohmann's default object type sorts its keys,
    // which would hide the order the server wrote. ordered_json keeps the order of the text.
    nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(res->body);
    for (const auto& [k, v] : ordered["data"]["adsAds"]["data"][0]["attributes"].items())
        order.push_back(k);
    EXPECT_EQ(order, kAttributeNames);

    EXPECT_EQ(a["name"], "Pelka Bounce");
    for (const char* id : {"banner_id", "inter_id", "native_id", "appOpen_id", "reward_id"}) {
        // Asserted first because get<std::string>() throws on a value of another type.
        ASSERT_TRUE(a[id].is_string());
        EXPECT_EQ(a[id].get<std::string>().rfind("ca-app-pub-3940256099942544/", 0), 0u) << id;
    }
    for (const char* flag : {"adShow_status", "banner_id_status", "inter_id_status",
                             "native_id_status", "appOpen_id_status", "reward_id_status"}) {
        EXPECT_EQ(a[flag], true) << flag;
    }
    EXPECT_TRUE(a["click"].is_number_integer());
    EXPECT_TRUE(a["isForceUpdate"].is_boolean());
    EXPECT_TRUE(a["appVersion"].is_string());
}

TEST(GraphQL, EntriesFromTheAdsFile) {
    // One id is a number and the other a string, yet both must come back as strings. The spaces
    // around the first name are deliberate too: the answer has to keep them untrimmed.
    auto ads = AdsCatalogue::parse(R"({"ads": [
        {"id": 7, "attributes": {"name": "  Pelka Bounce ", "reward_id": "r-1", "reward_id_status": false}},
        {"id": "8", "attributes": {"name": "Other Game", "click": 5}}]})",
                                   "test");
    TestServerOptions options;
    options.ads = ads;
    TestServer server(options);
    Json j = body(server.postRaw("/graphql", gameQueryBody(), "application/json"));
    const Json& entries = j["data"]["adsAds"]["data"];
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["id"], "7");
    EXPECT_EQ(entries[0]["attributes"]["name"], "  Pelka Bounce ");
    EXPECT_EQ(entries[0]["attributes"]["reward_id_status"], false);
    // The query asks for 28 attributes while this entry sets three, so an unset text attribute has
    // to come back as an empty string rather than as null or an error.
    EXPECT_EQ(entries[0]["attributes"]["banner_id"], "");  // left out of the file
    EXPECT_EQ(entries[1]["attributes"]["click"], 5);
}

TEST(GraphQL, DefaultAdsFileIsWrittenWhenMissing) {
    TestServerOptions options;
    // With no catalogue handed in, the server has to fall back to its ads file, which does not
    // exist yet.
    options.ads.reset();
    TestServer server(options);
    Json j = body(server.postRaw("/graphql", gameQueryBody(), "application/json"));
    EXPECT_EQ(j["data"]["adsAds"]["data"][0]["attributes"]["name"], "Pelka Bounce");
    std::ifstream file(server.adsPath());
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Parsing the file with the catalogue's own parser shows that what the server wrote is also
    // something it can load again, not merely that a file appeared.
    auto written = AdsCatalogue::parse(text, server.adsPath());
    ASSERT_EQ(written.entries().size(), 1u);
    EXPECT_EQ(written.entries()[0].attributes["name"], "Pelka Bounce");
}

TEST(GraphQL, SelectsOnlyWhatIsAsked) {
    TestServer server;
    auto res =
        ask(server, "query Ads { adsAds { __typename data { key: id attributes { name } } } }");
    ASSERT_EQ(res->status, 200) << res->body;
    Json j = body(res);
    EXPECT_EQ(j["data"]["adsAds"]["__typename"], "AdsAds");
    const Json& entry = j["data"]["adsAds"]["data"][0];
    // The alias "key: id" puts the value under "key", and "id" itself must be absent. Comparing
    // the whole key list also catches fields that nobody asked for.
    EXPECT_EQ(keys(entry), (std::vector<std::string>{"attributes", "key"}));
    EXPECT_EQ(keys(entry["attributes"]), (std::vector<std::string>{"name"}));
}

TEST(GraphQL, CommentsAndCommasAreIgnored) {
    TestServer server;
    // The newline after "# ads" is needed: a GraphQL comment runs to the end of its line and would
    // otherwise swallow the query. Commas count as blank space in GraphQL.
    auto res = ask(server, "# ads\n{ adsAds { data { id, attributes { name, click } } } }");
    EXPECT_EQ(res->status, 200) << res->body;
}

TEST(GraphQL, RefusedQueries) {
    TestServer server;
    struct Case {
        std::string query;
        std::string message;
    };
    // The message is matched as a part of the server's text. Field errors are spelled out in full,
    // while the other cases give just the words that tell one refusal from another.
    std::vector<Case> cases = {
        {"{ adsAds { data { attributes { colour } } } }",
         "Cannot query field \"colour\" on type \"AdAttributes\"."},
        {"{ ads { data { id } } }", "Cannot query field \"ads\" on type \"Query\"."},
        {"{ adsAds }", "Field \"adsAds\" of type \"AdsAds\" must have a selection of subfields."},
        {"{ adsAds { data { id { x } } } }",
         "Field \"id\" must not have a selection since type \"ID\" has no subfields."},
        {"{ adsAds(filters: {}) { data { id } } }", "arguments are not supported"},
        {"mutation { adsAds { data { id } } }", "only queries are supported"},
        {"query Q($a: Int) { adsAds { data { id } } }", "variables are not supported"},
        {"{ adsAds { data { ...F } } }", "fragments are not supported"},
        {"{ adsAds { data { id } } } { adsAds { data { id } } }", "only one operation"},
        {"{ adsAds { data { id } }", "end of the query"},
        {"{}", "must not be empty"},
        {"", "end of the query"},
        {[] {
             // Opens 2000 levels and closes none. The expected message is about depth, not about a
             // missing end, so the parser has to give up on the way down. This also guards against
             // a recursive parser running out of stack.
             std::string deep;
             for (int i = 0; i < 2000; ++i) deep += "{ a ";
             return deep;
         }(),
         "nested too deeply"},
    };
    for (const auto& c : cases) {
        auto res = ask(server, c.query);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400) << c.query;
        EXPECT_NE(errorOf(res).find(c.message), std::string::npos)
            << c.query << " gave: " << errorOf(res);
    }
}

TEST(GraphQL, RefusedBodies) {
    TestServer server;
    struct Case {
        std::string body;
        std::string contentType;
        int status;
    };
    // The 400 cases have an accepted content type but a bad body, or a member of the wrong type.
    // The 415 cases carry a valid query, so the content type alone must cause the refusal.
    std::vector<Case> cases = {
        {"not json", "application/json", 400},
        {"[]", "application/json", 400},
        {"{}", "application/json", 400},
        {R"({"query": 5})", "application/json", 400},
        {R"({"query": "{ adsAds { data { id } } }", "variables": 3})", "application/json", 400},
        {R"({"query": "{ adsAds { data { id } } }", "operationName": 3})", "application/json", 400},
        {R"({"query": "{ adsAds { data { id } } }"})", "text/plain", 415},
        {R"({"query": "{ adsAds { data { id } } }"})", "application/x-www-form-urlencoded", 415},
    };
    for (const auto& c : cases) {
        auto res = server.postRaw("/graphql", c.body, c.contentType);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << c.body;
        // Refusals keep the GraphQL answer shape, so a client can look for "errors" whatever the
        // status.
        EXPECT_TRUE(body(res).contains("errors")) << c.body;
    }
    // Null for variables and operationName counts as not given, unlike the number 3 above, and a
    // charset parameter does not spoil the content type.
    auto ok = server.postRaw(
        "/graphql",
        R"({"query": "{ adsAds { data { id } } }", "variables": null, "operationName": null})",
        "application/json; charset=utf-8");
    EXPECT_EQ(ok->status, 200);
}

TEST(AdsFile, RefusesMistakes) {
    // Passes only if parse throws an AdsError whose message contains part. An exception of another
    // type leaves the lambda and fails the test.
    auto refuses = [](const std::string& text, const std::string& part) {
        try {
            AdsCatalogue::parse(text, "ads.json");
        } catch (const PelkoServer::AdsError& e) {
            EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
            return;
        }
        ADD_FAILURE() << "accepted " << text;
    };
    refuses("[]", "\"ads\" list");
    refuses(R"({"ads": [{"id": "1", "attributes": {"colour": "red"}}]})",
            "unknown attribute \"colour\"");
    // Values are not converted to the type they resemble: the text "5" is no integer, and in the
    // next case the number 1 is no boolean.
    refuses(R"({"ads": [{"id": "1", "attributes": {"click": "5"}}]})",
            "\"click\" must be a 32-bit integer");
    refuses(R"({"ads": [{"id": "1", "attributes": {"reward_id_status": 1}}]})", "true or false");
    refuses(R"({"ads": [{"attributes": {}}]})", "\"id\"");
    refuses(R"({"ads": [{"id": "1", "extra": 1}]})", "unknown key \"extra\"");
}

TEST(AdsFile, DefaultsRoundTrip) {
    auto defaults = AdsCatalogue::defaults();
    // Goes through text, not just through the Json value, so the comparison covers what would
    // really be stored in a file.
    auto again = AdsCatalogue::parse(defaults.toJson().dump(), "round trip");
    ASSERT_EQ(again.entries().size(), 1u);
    EXPECT_EQ(again.entries()[0].attributes, defaults.entries()[0].attributes);
    EXPECT_EQ(defaults.entries()[0].attributes.size(), 28u);
}
