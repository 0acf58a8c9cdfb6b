/*
 * Asks a GraphQL service for ad unit ids, saves them in the settings store and lets the play
 * buttons start a run directly or through an ad. start() launches one request; its reply is mapped
 * onto nested structs, and entries whose trimmed name matches the game's go to apply(). That
 * method writes or removes the keys the menu's ad controller reads at each load, and sets the two
 * flags the buttons test. Until a matching entry arrives both flags are false, so the buttons load
 * the game scene directly.
 */
#include "ads/graphql_client.h"

#include "ads/admob_controller.h"
#include "platform/engine.h"
#include "platform/http.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "service/config.h"
#include "service/constants.h"

GraphQLClient* GraphQLClient::Instance = nullptr;

namespace {
constexpr const char* kGameName = "Pelka Bounce";
constexpr const char* kUserAgent =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/58.0.3029.110 Safari/537.3";

// Strips white space at both ends only: " Pelka Bounce\n" becomes "Pelka Bounce", and a blank
// string becomes empty.
std::string trimmed(const std::string& s) {
    const char* space = " \t\n\r\f\v";
    size_t a = s.find_first_not_of(space);
    if (a == std::string::npos) return {};
    // This search cannot fail, since a non-space character was found above.
    size_t b = s.find_last_not_of(space);
    return s.substr(a, b - a + 1);
}

std::string multiLineQuery() {
    auto line = [](int indent, const char* text) {
        return "\n" + std::string(size_t(indent), ' ') + text;
    };
    std::string q =
        line(8, "{") + line(10, "adsAds {") + line(12, "data {") + line(14, "attributes {");
    AdAttributes names;
    // The field names come from the same jsonFields list that maps the reply, so a field added
    // there is also asked for. The values of this empty object are ignored.
    names.jsonFields([&](const char* name, auto&) { q += line(16, name); });
    q += line(14, "}") + line(14, "id") + line(12, "}") + line(10, "}") + line(8, "}");
    return q;
}
}  // namespace

GraphQLClient::GraphQLClient() : graphqlEndpoint(PelkoJump::Config::current().GRAPHQL_ENDPOINT) {}

GraphQLClient::~GraphQLClient() {
    if (Instance == this) Instance = nullptr;
}

void GraphQLClient::awake() {
    Instance = this;
}

void GraphQLClient::start() {
    startRoutine(GetGraphQLData());
}

// A raw line break is not allowed inside a JSON string, so breaks are dropped. The indentation
// stays and keeps neighbouring names apart, as in "type" and "name" with 16 spaces between them.
std::string GraphQLClient::queryText() {
    std::string escaped;
    for (char c : multiLineQuery()) {
        if (c == '"')
            escaped += "\\\"";
        else if (c != '\n')
            escaped += c;
    }
    return escaped;
}

std::string GraphQLClient::requestBody() {
    return "{\"query\":\"" + queryText() + "\"}";
}

engine::Routine GraphQLClient::GetGraphQLData() {
    auto* http = engine().find<engine::Http>();
    if (!http) {
        engine::log::error("Error: no HTTP client");
        co_return;
    }
    auto request = engine::HttpRequest::post(graphqlEndpoint, requestBody(), "application/json");
    request.setRequestHeader("User-Agent", kUserAgent);
    co_await http->send(request);

    if (request.result() == engine::HttpResult::ConnectionError ||
        request.result() == engine::HttpResult::ProtocolError) {
        engine::log::error("Error: " + request.error());
        co_return;
    }
    engine::log::info("Received: " + request.text());
    GraphQLResponse response;
    std::string reason;
    if (!engine::json::fromJson(request.text(), response, &reason)) {
        engine::log::error("GraphQLClient: the answer could not be mapped: " + reason);
        co_return;
    }
    // The loop does not stop at a match: if several entries carry the name, each is applied in
    // turn and the last one decides.
    for (const AdData& entry : response.data.adsAds.data)
        if (trimmed(entry.attributes.name) == kGameName) apply(entry.attributes);
}

void GraphQLClient::apply(const AdAttributes& a) {
    using engine::log::info;
    engine::Settings& store = settings();
    auto removeIfPresent = [&](const char* key) {
        if (store.hasKey(key)) store.deleteKey(key);
    };
    info("Id=====" + a.reward_id);
    info("Game Name+++++++" + a.name);

    rewardIdStatus = a.reward_id_status;
    if (rewardIdStatus) {
        info("Reward ad is enabled.");
        store.setString("reward_id", a.reward_id);
        store.save();
    } else {
        info("Reward ad is disabled.");
        // Deleting the key keeps an id saved by an earlier answer from being used after the format
        // has been disabled.
        removeIfPresent("reward_id");
    }

    interIdStatus = a.inter_id_status;
    if (interIdStatus) {
        store.setString("inter_id", a.inter_id);
        store.save();
    } else {
        info("inter_id is disabled.");
        removeIfPresent("inter_id");
    }

    if (a.appOpen_id_status) {
        info("appOpen_id ad is enabled.");
        store.setString("appOpen_id", a.appOpen_id);
        store.save();
    } else {
        info("appOpen_id is disabled.");
        removeIfPresent("appOpen_id");
    }

    if (a.banner_id_status) {
        info("banner_id ad is enabled.");
        store.setString("banner_id", a.banner_id);
        store.save();
    } else {
        info("banner_id is disabled.");
        removeIfPresent("banner_id");
    }

    store.setString("native_id", a.native_id);
    store.save();

    info("Stored IDs: Banner: " + a.banner_id + ", Inter: " + a.inter_id +
         ", Native: " + a.native_id + ", AppOpen: " + a.appOpen_id + ", Reward: " + a.reward_id);
    info("Name:" + a.appVersion);
}

void GraphQLClient::OnPlayButtonClicked() {
    AdmobController* ads = AdmobController::Instance;
    // Without a controller there is no ad to wait for: the run starts directly.
    if (!rewardIdStatus || !ads) {
        scenes().loadScene(PelkoJump::Constants::GAME_SCENE);
        return;
    }
    // Nothing here loads the scene after the ad; the rewarded ad's close handler in the controller
    // does.
    ads->ShowRewardedAd();
    engine::log::info("Play Button Press");
    ads->HideBannerAd();
}

void GraphQLClient::GameOverPlayButton() {
    // Goes through the menu's controller, whose policy loads the game scene when the interstitial
    // closes, so only the other branch loads it here.
    if (interIdStatus && AdmobController::Instance)
        AdmobController::Instance->ShowInterstitialAd();
    else
        LoadRandomGameScene();
}

void GraphQLClient::LoadRandomGameScene() {
    scenes().loadScene(PelkoJump::Constants::GAME_SCENE);
}

void GraphQLClient::LoadRandomScene() {
    scenes().loadScene(PelkoJump::Constants::GAME_SCENE);
}
