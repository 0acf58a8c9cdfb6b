#pragma once
// Fetches this game's ad unit ids from the content service once, when it starts, and stores
// them in the settings store for the ad controller; its two button actions start a run
// directly or through an ad, by the enabled flags of the answer.
#include <string>
#include <vector>

#include "platform/scene.h"

struct AdAttributes {
    std::string type, name, text, ads_id, banner_id, inter_id, native_id, appOpen_id, reward_id,
        ads_txt_id;
    bool adShow_status = false, banner_id_status = false, inter_id_status = false,
         native_id_status = false, appOpen_id_status = false, reward_id_status = false;
    int32_t click = 0;
    std::string url1, url2, url3, url4, url5;
    bool isNormalUpdate = false, isForceUpdate = false;
    std::string appVersion, createdAt, updatedAt, publishedAt;

    template <class V>
    void jsonFields(V&& v) {
        v("type", type), v("name", name), v("text", text), v("ads_id", ads_id);
        v("banner_id", banner_id), v("inter_id", inter_id), v("native_id", native_id);
        v("appOpen_id", appOpen_id), v("reward_id", reward_id), v("ads_txt_id", ads_txt_id);
        v("adShow_status", adShow_status), v("banner_id_status", banner_id_status);
        v("inter_id_status", inter_id_status), v("native_id_status", native_id_status);
        v("appOpen_id_status", appOpen_id_status), v("reward_id_status", reward_id_status);
        v("click", click), v("url1", url1), v("url2", url2), v("url3", url3), v("url4", url4);
        v("url5", url5), v("isNormalUpdate", isNormalUpdate), v("isForceUpdate", isForceUpdate);
        v("appVersion", appVersion), v("createdAt", createdAt), v("updatedAt", updatedAt);
        v("publishedAt", publishedAt);
    }
};

struct AdData {
    AdAttributes attributes;
    std::string id;
    template <class V>
    void jsonFields(V&& v) {
        v("attributes", attributes), v("id", id);
    }
};

struct AdsAds {
    std::vector<AdData> data;
    template <class V>
    void jsonFields(V&& v) {
        v("data", data);
    }
};

struct Data {
    AdsAds adsAds;
    template <class V>
    void jsonFields(V&& v) {
        v("adsAds", adsAds);
    }
};

struct GraphQLResponse {
    Data data;
    template <class V>
    void jsonFields(V&& v) {
        v("data", data);
    }
};

class GraphQLClient : public engine::Behaviour {
  public:
    // The most recent live client; cleared when it goes.
    static GraphQLClient* Instance;

    std::string graphqlEndpoint;  // from the deployment setting GRAPHQL_ENDPOINT
    bool rewardIdStatus = false;
    bool interIdStatus = false;

    GraphQLClient();
    ~GraphQLClient() override;

    void OnPlayButtonClicked();
    void GameOverPlayButton();
    void LoadRandomGameScene();

    // The query's one-line form and the request body sent with it.
    static std::string queryText();
    static std::string requestBody();

    void awake() override;
    void start() override;

  private:
    engine::Routine GetGraphQLData();
    void apply(const AdAttributes& entry);
    void LoadRandomScene();
};
