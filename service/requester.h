#pragma once
// The one channel to the game service. Each operation returns a routine that does nothing
// until a behaviour starts it; it sends one request, waits for the answer in the frame loop
// and then calls exactly one of its callbacks (none if the routine was stopped first):
//   - failure: no connection (code -1, the client's text), code 401 (401), any other code of
//     400 or more, a protocol error (a redirect among them: none is followed), an answer too
//     large to receive, or a success answer that does not map onto the expected record (0);
//   - otherwise the empty-answer callback if given (only the response code), else the success
//     callback with the mapped record, or without argument for the record-less post.
// Absent callbacks are skipped. The token is read as each request is sent.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine.h"
#include "platform/http.h"
#include "platform/json.h"
#include "platform/log.h"
#include "service/constants.h"
#include "service/error_model.h"

namespace Models {

// A text-to-text dictionary that enumerates in insertion order.
using Parameters = std::vector<std::pair<std::string, std::string>>;

template <class T>
using Callback = std::function<void(const T&)>;
using Action = std::function<void()>;
using ErrorCallback = std::function<void(const ErrorModel&)>;
using EmptyCallback = std::function<void(const EmptyResponse&)>;

class Requester {
  public:
    // The one instance; created by install(). Reaching it before install() is a wiring fault
    // and ends the program.
    static Requester* requester;
    static Requester& getInstance();

    // Binds the layer to the engine's Http service and settings store and loads the token from
    // "API_TOKEN". Done once by the application at start-up (tests: once per engine). Must not
    // be repeated while requests wait.
    static void install(engine::Engine& engine);

    // The whole "Authorization" value ("Bearer " + token); empty: no such header is sent.
    const std::string& apiToken() const { return apiToken_; }
    void setApiToken(std::string token) { apiToken_ = std::move(token); }

    // Removes "API_TOKEN" from the store; the in-memory token stays in use for this run.
    static void deleteApiToken();

    // The engine and settings store the layer was installed with.
    engine::Engine& engine() const { return *engine_; }
    engine::Settings& settings() const { return engine_->settings(); }

    // GET of API_URL + url followed directly by the query text of `param` (the highscore path
    // ends in "?" itself).
    template <class T>
    engine::Routine get(std::string url, Parameters param, Callback<T> callback,
                        ErrorCallback errorCallback, EmptyCallback emptyCallback = {});
    template <class T>
    engine::Routine get(std::string url, Callback<T> callback, ErrorCallback errorCallback,
                        EmptyCallback emptyCallback = {});
    // POST of a URL-encoded form with extra request headers (set in the order given).
    template <class T>
    engine::Routine post(std::string url, engine::HttpForm param, Parameters header,
                         Callback<T> callback, ErrorCallback errorCallback);
    template <class T>
    engine::Routine post(std::string url, engine::HttpForm param, Callback<T> callback,
                         ErrorCallback errorCallback);
    // POST whose answer body is not read.
    engine::Routine post(std::string url, engine::HttpForm param, Action callback,
                         ErrorCallback errorCallback);

    // Query text of `parameters`: "k=v&k2=v2", keys and values percent-encoded.
    static std::string getGetParams(const Parameters& parameters);

  private:
    Requester() = default;

    template <class T>
    engine::Routine sendRequest(engine::HttpRequest& request, const Callback<T>& callback,
                                const ErrorCallback& errorCallback,
                                const EmptyCallback& emptyCallback);
    engine::Routine sendRequest(engine::HttpRequest& request, const Action& callback,
                                const ErrorCallback& errorCallback);

    static bool checkError(const engine::HttpRequest& request);
    static void handleError(const engine::HttpRequest& request, const ErrorCallback& errorCallback);
    // A success answer that is not the expected record: failure code 0.
    static void handleMappingError(const engine::HttpRequest& request, const std::string& reason,
                                   const ErrorCallback& errorCallback);
    void addTokenHeader(engine::HttpRequest& request) const;
    static void addAcceptHeader(engine::HttpRequest& request);
    static void addHeaders(engine::HttpRequest& request, const Parameters& header);
    engine::Http& http() const { return *http_; }

    engine::Engine* engine_ = nullptr;
    engine::Http* http_ = nullptr;
    std::string apiToken_;
};

template <class T>
engine::Routine Requester::get(std::string url, Parameters param, Callback<T> callback,
                               ErrorCallback errorCallback, EmptyCallback emptyCallback) {
    std::string address = PelkoJump::Constants::API_URL + url;
    engine::log::info(address);
    address += getGetParams(param);
    auto request = engine::HttpRequest::get(std::move(address));
    co_await sendRequest<T>(request, callback, errorCallback, emptyCallback);
}

template <class T>
engine::Routine Requester::get(std::string url, Callback<T> callback, ErrorCallback errorCallback,
                               EmptyCallback emptyCallback) {
    auto request = engine::HttpRequest::get(PelkoJump::Constants::API_URL + url);
    co_await sendRequest<T>(request, callback, errorCallback, emptyCallback);
}

template <class T>
engine::Routine Requester::post(std::string url, engine::HttpForm param, Parameters header,
                                Callback<T> callback, ErrorCallback errorCallback) {
    auto request = engine::HttpRequest::post(PelkoJump::Constants::API_URL + url, param);
    addHeaders(request, header);
    co_await sendRequest<T>(request, callback, errorCallback, EmptyCallback{});
}

template <class T>
engine::Routine Requester::post(std::string url, engine::HttpForm param, Callback<T> callback,
                                ErrorCallback errorCallback) {
    std::string address = PelkoJump::Constants::API_URL + url;
    engine::log::info("POST" + address);
    auto request = engine::HttpRequest::post(std::move(address), param);
    co_await sendRequest<T>(request, callback, errorCallback, EmptyCallback{});
}

template <class T>
engine::Routine Requester::sendRequest(engine::HttpRequest& request, const Callback<T>& callback,
                                       const ErrorCallback& errorCallback,
                                       const EmptyCallback& emptyCallback) {
    addTokenHeader(request);
    addAcceptHeader(request);
    // The mapping owns what it fills: the HTTP backend may run it off the main thread for a
    // large answer, and may drop it unfinished if this routine goes first.
    struct Mapped {
        T record{};
        std::string reason;
        bool ok = false;
    };
    auto mapped = std::make_shared<Mapped>();
    if (!emptyCallback)
        request.setDecoder([mapped](const std::string& body) {
            mapped->ok = engine::json::fromJson(body, mapped->record, &mapped->reason);
        });
    co_await http().send(request);
    if (checkError(request)) {
        handleError(request, errorCallback);
        co_return;
    }
    if (emptyCallback) {
        emptyCallback(EmptyResponse{request.responseCode()});
        co_return;
    }
    if (!mapped->ok) {
        handleMappingError(request, mapped->reason, errorCallback);
        co_return;
    }
    if (callback) callback(mapped->record);
}

}  // namespace Models
