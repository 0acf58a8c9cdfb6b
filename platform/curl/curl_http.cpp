#include "platform/curl/curl_http.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace engine {

namespace {
using Clock = std::chrono::steady_clock;

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpResult classify(CURLcode code, long status) {
    switch (code) {
        case CURLE_OK:
            return status >= 400 ? HttpResult::ProtocolError : HttpResult::Success;
        case CURLE_WRITE_ERROR:
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_FILESIZE_EXCEEDED:
        case CURLE_OUT_OF_MEMORY:
            return HttpResult::DataProcessingError;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
        case CURLE_TOO_MANY_REDIRECTS:
        case CURLE_HTTP_RETURNED_ERROR:
            return HttpResult::ProtocolError;
        default:
            return HttpResult::ConnectionError;
    }
}
}  // namespace

struct CurlHttp::Impl {
    struct Transfer {
        CURL* easy = nullptr;
        curl_slist* headers = nullptr;
        HttpRequest* request = nullptr;
        std::string body;
        char error[CURL_ERROR_SIZE] = {};
        curl_off_t moved = -1;  // bytes in both directions when last looked at
        Clock::time_point lastMove;
    };

    CURLM* multi = nullptr;
    std::vector<Transfer*> transfers;

    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        t->body.append(data, size * count);
        return size * count;
    }

    void release(Transfer* t) {
        curl_multi_remove_handle(multi, t->easy);
        curl_easy_cleanup(t->easy);
        curl_slist_free_all(t->headers);
        transfers.erase(std::find(transfers.begin(), transfers.end(), t));
        delete t;
    }
};

CurlHttp::CurlHttp(HttpTimeouts timeouts) : impl_(std::make_unique<Impl>()), timeouts_(timeouts) {
    globalInit();
    impl_->multi = curl_multi_init();
}

CurlHttp::~CurlHttp() {
    while (!impl_->transfers.empty()) {
        auto* t = impl_->transfers.back();
        HttpRequest* r = t->request;
        impl_->release(t);
        complete(*r, HttpResult::ConnectionError, 0, {}, "HTTP client shut down");
    }
    curl_multi_cleanup(impl_->multi);
}

size_t CurlHttp::activeCount() const {
    return impl_->transfers.size();
}

void CurlHttp::begin(HttpRequest& request) {
    auto* t = new Impl::Transfer;
    t->request = &request;
    t->easy = curl_easy_init();
    if (!t->easy) {
        delete t;
        complete(request, HttpResult::ConnectionError, 0, {}, "HTTP client could not start");
        return;
    }
    CURL* e = t->easy;
    curl_easy_setopt(e, CURLOPT_URL, request.url().c_str());
    curl_easy_setopt(e, CURLOPT_PRIVATE, t);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->error);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::onBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, t);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 32L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connect.count()));
    if (request.method() == HttpRequest::Method::Post) {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body().size()));
        curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, request.body().c_str());
        t->headers =
            curl_slist_append(t->headers, ("Content-Type: " + request.contentType()).c_str());
        // curl would otherwise hold larger bodies back for a "100 Continue".
        t->headers = curl_slist_append(t->headers, "Expect:");
    } else {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
    for (auto& h : request.headers()) {
        // "Name:" alone would tell curl to drop the header; "Name;" sends it empty.
        std::string line = h.value.empty() ? h.name + ";" : h.name + ": " + h.value;
        t->headers = curl_slist_append(t->headers, line.c_str());
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
    t->lastMove = Clock::now();
    curl_multi_add_handle(impl_->multi, e);
    impl_->transfers.push_back(t);
    attach(request, this, t);
}

void CurlHttp::abort(HttpRequest& request) {
    if (auto* t = static_cast<Impl::Transfer*>(transferOf(request))) impl_->release(t);
}

void CurlHttp::run(Engine&) {
    if (impl_->transfers.empty()) return;
    int running = 0;
    curl_multi_perform(impl_->multi, &running);

    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(impl_->multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Impl::Transfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
        CURLcode code = msg->data.result;
        long status = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        HttpResult result = classify(code, status);
        std::string error;
        if (code != CURLE_OK)
            error = t->error[0] ? t->error : curl_easy_strerror(code);
        else if (result == HttpResult::ProtocolError)
            error = "HTTP/1.1 " + std::to_string(status);
        HttpRequest* r = t->request;
        std::string body = std::move(t->body);
        impl_->release(t);
        complete(*r, result, status, std::move(body), std::move(error));
    }

    // curl's own low-speed limit counts whole seconds; this check takes the stall time-out as
    // given and also covers the wait for the first byte of the answer.
    auto now = Clock::now();
    for (size_t i = 0; i < impl_->transfers.size();) {
        auto* t = impl_->transfers[i];
        curl_off_t down = 0, up = 0;
        long headerBytes = 0;
        curl_easy_getinfo(t->easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
        curl_easy_getinfo(t->easy, CURLINFO_SIZE_UPLOAD_T, &up);
        curl_easy_getinfo(t->easy, CURLINFO_HEADER_SIZE, &headerBytes);
        curl_off_t moved = down + up + headerBytes;
        if (moved != t->moved) {
            t->moved = moved;
            t->lastMove = now;
            ++i;
            continue;
        }
        if (now - t->lastMove < timeouts_.stall) {
            ++i;
            continue;
        }
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timeouts_.stall).count();
        HttpRequest* r = t->request;
        impl_->release(t);
        complete(*r, HttpResult::ConnectionError, 0, {},
                 "Transfer stalled: no data moved for " + std::to_string(ms) + " ms");
    }
}

CurlHttp& installCurlHttp(Engine& engine, HttpTimeouts timeouts) {
    auto backend = std::make_unique<CurlHttp>(timeouts);
    CurlHttp& ref = *backend;
    engine.provide<Http>(std::move(backend));
    engine.addSystem(Phase::Poll, ref);
    return ref;
}

}  // namespace engine
