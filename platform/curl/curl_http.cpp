#include "platform/curl/curl_http.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/curl/curl_library.h"
#include "platform/log.h"

namespace engine {

namespace {
using Clock = std::chrono::steady_clock;

// Answers at least this large are decoded on the decoding thread; smaller ones cost less than
// handing them over.
constexpr size_t kDecodeAsideBytes = 64 * 1024;
// Easy handles kept for reuse: a fresh one costs an allocation and its defaults.
constexpr size_t kSpareHandles = 64;
// Transfers that join the running set per frame. Sending a request is a few system calls and a
// wake-up of the peer; fifty at once would take a frame's worth of time.
constexpr size_t kJoinPerFrame = 4;
// Answer bytes a transfer takes per frame; the rest waits in the socket for the next frame, so
// a large answer on a fast link is spread over frames instead of copied in one.
constexpr size_t kReceivePerFrame = 256 * 1024;

void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpResult classify(CURLcode code, long status) {
    switch (code) {
        case CURLE_OK:
            return status >= 300 ? HttpResult::ProtocolError : HttpResult::Success;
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

std::string withoutQuery(const std::string& url) {
    return url.substr(0, url.find('?'));
}
}  // namespace

struct CurlHttp::Impl {
    struct Transfer {
        CURL* easy = nullptr;
        curl_slist* headers = nullptr;
        HttpRequest* request = nullptr;
        std::string body;
        size_t maxBody = 0;
        size_t frameBytes = 0;  // received in this frame
        bool paused = false;
        bool tooLarge = false;
        char error[CURL_ERROR_SIZE] = {};
        curl_off_t moved = -1;  // bytes in both directions when last looked at
        Clock::time_point lastMove;
    };

    // An answer that has arrived and waits to be handed over, in arrival order.
    struct Finished {
        HttpRequest* request = nullptr;
        HttpResult result = HttpResult::InProgress;
        long status = 0;
        std::string body;
        std::string error;
        HttpRequest::Decoder decoder;  // a copy: the decoding thread never reads the request
        std::atomic<bool> pending{false};
    };

    CURLM* multi = nullptr;  // made once libcurl is open
    std::vector<HttpRequest*> waiting;  // begun while libcurl was still being opened
    std::vector<Transfer*> transfers;
    std::deque<Transfer*> joining;  // set up, not yet given to curl
    std::vector<CURL*> spare;
    std::deque<std::shared_ptr<Finished>> finished;

    // The decoding thread, started on the first large answer.
    std::thread decoding;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Finished>> toDecode;
    bool stopping = false;

    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        size_t n = size * count;
        if (t->body.size() + n > t->maxBody) {
            t->tooLarge = true;
            return 0;  // curl ends the transfer with a write error
        }
        if (t->frameBytes > 0 && t->frameBytes + n > kReceivePerFrame) {
            t->paused = true;
            return CURL_WRITEFUNC_PAUSE;  // curl hands the same bytes again once resumed
        }
        t->frameBytes += n;
        if (t->body.empty()) {
            curl_off_t length = -1;
            curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            if (length > 0) t->body.reserve(std::min(static_cast<size_t>(length), t->maxBody));
        }
        t->body.append(data, n);
        return n;
    }

    CURL* takeHandle() {
        if (spare.empty()) return curl_easy_init();
        CURL* e = spare.back();
        spare.pop_back();
        curl_easy_reset(e);
        return e;
    }

    void release(Transfer* t) {
        if (auto it = std::find(joining.begin(), joining.end(), t); it != joining.end())
            joining.erase(it);
        else
            curl_multi_remove_handle(multi, t->easy);
        if (spare.size() < kSpareHandles)
            spare.push_back(t->easy);
        else
            curl_easy_cleanup(t->easy);
        curl_slist_free_all(t->headers);
        transfers.erase(std::find(transfers.begin(), transfers.end(), t));
        delete t;
    }

    void decodeAside(std::shared_ptr<Finished> f) {
        f->pending = true;
        std::lock_guard lock(mutex);
        if (!decoding.joinable()) decoding = std::thread([this] { decodeLoop(); });
        toDecode.push_back(std::move(f));
        wake.notify_one();
    }

    void decodeLoop() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !toDecode.empty(); });
            if (stopping) return;
            auto f = std::move(toDecode.front());
            toDecode.pop_front();
            lock.unlock();
            f->decoder(f->body);
            f->decoder = nullptr;
            f->pending = false;
            lock.lock();
        }
    }

    void stopDecoding() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            wake.notify_one();
        }
        if (decoding.joinable()) decoding.join();
    }
};

CurlHttp::CurlHttp(HttpTimeouts timeouts) : impl_(std::make_unique<Impl>()), timeouts_(timeouts) {}

CurlHttp::~CurlHttp() {
    impl_->stopDecoding();
    for (HttpRequest* r : impl_->waiting)
        complete(*r, HttpResult::ConnectionError, 0, {}, "HTTP client shut down");
    while (!impl_->finished.empty()) {
        auto f = std::move(impl_->finished.back());
        impl_->finished.pop_back();
        complete(*f->request, HttpResult::ConnectionError, 0, {}, "HTTP client shut down");
    }
    while (!impl_->transfers.empty()) {
        auto* t = impl_->transfers.back();
        HttpRequest* r = t->request;
        impl_->release(t);
        complete(*r, HttpResult::ConnectionError, 0, {}, "HTTP client shut down");
    }
    for (CURL* e : impl_->spare) curl_easy_cleanup(e);
    if (impl_->multi) curl_multi_cleanup(impl_->multi);
}

size_t CurlHttp::activeCount() const {
    return impl_->waiting.size() + impl_->transfers.size() + impl_->finished.size();
}

bool CurlHttp::libraryOpen() {
    if (impl_->multi) return true;
    switch (curl::loadState()) {
        case curl::LoadState::NotLoaded:
            curl::openAside();
            return false;
        case curl::LoadState::Loading:
            return false;
        case curl::LoadState::Loaded:
            globalInit();
            impl_->multi = curl_multi_init();
            return impl_->multi != nullptr;
        case curl::LoadState::Failed:
            break;
    }
    static std::once_flag logged;
    std::call_once(logged, [] {
        log::error("HTTP: " + curl::loadError() + "; every request fails as a connection error");
    });
    return false;
}

void CurlHttp::begin(HttpRequest& request) {
    // The first request opens libcurl aside; it and those after it wait until it is open.
    if (!impl_->multi && (!impl_->waiting.empty() || !libraryOpen())) {
        if (curl::loadState() == curl::LoadState::Failed) {
            complete(request, HttpResult::ConnectionError, 0, {},
                     "HTTP client could not start: " + curl::loadError());
            return;
        }
        impl_->waiting.push_back(&request);
        attach(request, this, nullptr);
        return;
    }
    auto* t = new Impl::Transfer;
    t->request = &request;
    t->maxBody = timeouts_.maxAnswerBytes;
    t->easy = impl_->takeHandle();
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
    // The service has no use for redirects, and following one would carry the token, the form
    // and the test account to wherever it points. A redirect is an answer like any other.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(timeouts_.maxAnswerBytes));
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts_.connect.count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts_.total.count()));
    if (request.method() == HttpRequest::Method::Post) {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body().size()));
        // The request outlives its transfer, so curl can send its body without a copy.
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, request.body().c_str());
        t->headers =
            curl_slist_append(t->headers, ("Content-Type: " + request.contentType()).c_str());
        // curl would otherwise hold larger bodies back for a "100 Continue".
        t->headers = curl_slist_append(t->headers, "Expect:");
    } else {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
    std::string line;
    for (auto& h : request.headers()) {
        // "Name:" alone would tell curl to drop the header; "Name;" sends it empty.
        line.assign(h.name);
        if (h.value.empty()) {
            line += ';';
        } else {
            line += ": ";
            line += h.value;
        }
        t->headers = curl_slist_append(t->headers, line.c_str());
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);
    impl_->joining.push_back(t);
    impl_->transfers.push_back(t);
    attach(request, this, t);
}

void CurlHttp::abort(HttpRequest& request) {
    if (auto it = std::find(impl_->waiting.begin(), impl_->waiting.end(), &request);
        it != impl_->waiting.end()) {
        impl_->waiting.erase(it);
        return;
    }
    for (auto it = impl_->finished.begin(); it != impl_->finished.end(); ++it)
        if ((*it)->request == &request) {
            // A decode still running finishes on its own copy and is then dropped.
            impl_->finished.erase(it);
            return;
        }
    if (auto* t = static_cast<Impl::Transfer*>(transferOf(request))) impl_->release(t);
}

void CurlHttp::run(Engine&) {
    if (!impl_->waiting.empty()) beginWaiting();
    if (impl_->transfers.empty() && impl_->finished.empty()) return;
    auto now = Clock::now();
    for (size_t n = 0; n < kJoinPerFrame && !impl_->joining.empty(); ++n) {
        Impl::Transfer* t = impl_->joining.front();
        impl_->joining.pop_front();
        t->lastMove = now;
        curl_multi_add_handle(impl_->multi, t->easy);
    }
    for (auto* t : impl_->transfers) {
        t->frameBytes = 0;
        if (t->paused) {
            t->paused = false;
            curl_easy_pause(t->easy, CURLPAUSE_CONT);
        }
    }
    int running = 0;
    if (!impl_->transfers.empty()) curl_multi_perform(impl_->multi, &running);

    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(impl_->multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Impl::Transfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &t);
        CURLcode code = msg->data.result;
        long status = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        auto f = std::make_shared<Impl::Finished>();
        f->request = t->request;
        f->result = classify(code, status);
        // An answer that did not arrive whole has no code, whatever its head said.
        f->status = f->result == HttpResult::ConnectionError ? 0 : status;
        if (t->tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
            f->error = "answer larger than " + std::to_string(t->maxBody) + " bytes";
            log::error("HTTP: answer of " + withoutQuery(t->request->url()) + " is larger than " +
                       std::to_string(t->maxBody) + " bytes; dropped it");
        } else if (code != CURLE_OK) {
            f->error = t->error[0] ? t->error : curl_easy_strerror(code);
        } else if (status >= 300 && status < 400) {
            f->error = "HTTP/1.1 " + std::to_string(status) + " redirect not followed";
            log::error("HTTP: answer of " + withoutQuery(t->request->url()) + " is a " +
                       std::to_string(status) + " redirect; redirects are not followed");
        } else if (f->result == HttpResult::ProtocolError) {
            f->error = "HTTP/1.1 " + std::to_string(status);
        }
        if (f->result == HttpResult::Success || f->result == HttpResult::ProtocolError)
            f->body = std::move(t->body);
        f->decoder = f->result == HttpResult::Success ? t->request->decoder() : nullptr;
        impl_->release(t);
        attach(*f->request, this, nullptr);
        if (f->decoder && f->body.size() >= kDecodeAsideBytes) {
            impl_->decodeAside(f);
        } else if (f->decoder) {
            f->decoder(f->body);
            f->decoder = nullptr;
        }
        impl_->finished.push_back(std::move(f));
    }

    // Answers are handed over in arrival order: one still decoding holds back those behind it.
    while (!impl_->finished.empty() && !impl_->finished.front()->pending) {
        auto f = std::move(impl_->finished.front());
        impl_->finished.pop_front();
        complete(*f->request, f->result, f->status, std::move(f->body), std::move(f->error));
    }

    // curl's own low-speed limit counts whole seconds; this check takes the stall time-out as
    // given and also covers the wait for the first byte of the answer.
    now = Clock::now();
    for (size_t i = 0; i < impl_->transfers.size();) {
        auto* t = impl_->transfers[i];
        if (std::find(impl_->joining.begin(), impl_->joining.end(), t) != impl_->joining.end()) {
            ++i;
            continue;
        }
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

void CurlHttp::beginWaiting() {
    bool open = libraryOpen();
    if (!open && curl::loadState() != curl::LoadState::Failed) return;  // still opening
    std::vector<HttpRequest*> waiting;
    waiting.swap(impl_->waiting);
    for (HttpRequest* r : waiting) {
        if (open)
            begin(*r);
        else
            complete(*r, HttpResult::ConnectionError, 0, {},
                     "HTTP client could not start: " + curl::loadError());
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
