/*
 * Holds the single channel to the service and the request steps that do not depend on a record
 * type. install must run first, since getInstance ends the program without it. A post builds its
 * request from API_URL; sendRequest then adds the headers, waits for the answer and lets
 * checkError choose between handleError and the callback. The typed templates share these helpers.
 */
#include "service/requester.h"

#include <cstdlib>

namespace Models {

Requester* Requester::requester = nullptr;

Requester& Requester::getInstance() {
    if (!requester) {
        engine::log::error("Requester: used before Requester::install");
        std::abort();
    }
    return *requester;
}

void Requester::install(engine::Engine& engine) {
    auto* http = engine.find<engine::Http>();
    if (!http) {
        engine::log::error("Requester: the engine has no Http service");
        std::abort();
    }
    // The instance lives for the whole process: routines of earlier engines may still name it.
    static Requester instance;
    instance.engine_ = &engine;
    instance.http_ = http;
    // This is a copy, so a later change of the stored key reaches requests only through
    // setApiToken or another install.
    instance.apiToken_ = engine.settings().getString(PelkoJump::Constants::API_TOKEN);
    requester = &instance;
}

void Requester::deleteApiToken() {
    getInstance().settings().deleteKey(PelkoJump::Constants::API_TOKEN);
}

engine::Routine Requester::post(std::string url, engine::HttpForm param, Action callback,
                                ErrorCallback errorCallback) {
    auto request = engine::HttpRequest::post(PelkoJump::Constants::API_URL + url, param);
    // The by-value parameters and the request live in this coroutine's frame, which keeps the
    // references passed here valid during the wait.
    co_await sendRequest(request, callback, errorCallback);
}

engine::Routine Requester::sendRequest(engine::HttpRequest& request, const Action& callback,
                                       const ErrorCallback& errorCallback) {
    addTokenHeader(request);
    addAcceptHeader(request);
    co_await http().send(request);
    if (checkError(request)) {
        handleError(request, errorCallback);
        co_return;
    }
    if (callback) callback();
}

bool Requester::checkError(const engine::HttpRequest& request) {
    // Either sign is enough: a code of 400 or more, or a result other than Success whatever the
    // code.
    return request.responseCode() >= 400 || request.result() != engine::HttpResult::Success;
}

void Requester::handleError(const engine::HttpRequest& request,
                            const ErrorCallback& errorCallback) {
    ErrorModel error;
    // Tested first, so -1 wins over any response code. A 500 without a connection error matches
    // neither branch and keeps code 0 with no message.
    if (request.result() == engine::HttpResult::ConnectionError) {
        error.Default.message = request.error();
        error.Default.code = -1;
    } else if (request.responseCode() == 401) {
        error.Default.code = 401;
    }
    if (errorCallback) errorCallback(error);
}

void Requester::handleMappingError(const engine::HttpRequest& request, const std::string& reason,
                                   const ErrorCallback& errorCallback) {
    // The reason names places and types only, never values: answers may carry tokens.
    const std::string& url = request.url();
    // Without a '?', find returns npos and substr keeps the whole address.
    engine::log::error("Requester: answer of " + url.substr(0, url.find('?')) +
                       " is not the expected record: " + reason);
    if (errorCallback) errorCallback(ErrorModel{});
}

std::string Requester::getGetParams(const Parameters& parameters) {
    std::string query;
    for (auto& [key, value] : parameters) {
        query += engine::urlEncode(key);
        query += '=';
        query += engine::urlEncode(value);
        query += '&';
    }
    // Drops the last separator: "page=2&per_page=20&" loses its final '&'. Empty parameters skip
    // this, as pop_back needs a non-empty string.
    if (!query.empty()) query.pop_back();
    return query;
}

void Requester::addTokenHeader(engine::HttpRequest& request) const {
    if (!apiToken_.empty())
        request.setRequestHeader(PelkoJump::Constants::API_TOKEN_HEADER, apiToken_);
}

void Requester::addAcceptHeader(engine::HttpRequest& request) {
    request.setRequestHeader("Accept", "application/json");
}

void Requester::addHeaders(engine::HttpRequest& request, const Parameters& header) {
    for (auto& [name, value] : header) request.setRequestHeader(name, value);
}

}  // namespace Models
