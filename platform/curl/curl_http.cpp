#include "platform/curl/curl_http.h"

#include <curl/curl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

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

// Answers at least this large are decoded on the decoding thread, so that mapping one does not
// hold up the other transfers; smaller ones are decoded on the transfer thread as they arrive.
constexpr size_t kDecodeAsideBytes = 64 * 1024;
// Easy handles kept for reuse: a fresh one costs an allocation and its defaults.
constexpr size_t kSpareHandles = 64;
// The longest the transfer thread sleeps between looks at its transfers and its queue.
constexpr long kLongestWaitMs = 1000;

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

// Threads: the main thread (begin, abort, run, flush), the transfer thread (every curl call:
// opening libcurl, handle set-up, header lists, name look-ups, connections, the stall check)
// and the decoding thread (large answers). A job is owned by one side at a time and
// changes hands through the two queues under `mutex`; `pending` and `cancelled` are the only
// fields both sides touch while the other may own it.
struct CurlHttp::Impl {
    struct Job {
        // Main thread: where the job is, seen from there, and the request it answers (null
        // once that request went).
        enum class Stage { Outgoing, Away, Arrived } stage = Stage::Outgoing;
        HttpRequest* request = nullptr;

        // Written on the main thread before hand-over, read on the transfer thread.
        std::string url;
        std::string body;
        std::string headerLines;  // "Name: value" lines, each ended by '\0'
        bool post = false;
        HttpTimeouts timeouts;
        HttpRequest::Decoder decoder;

        // Transfer thread.
        CURL* easy = nullptr;
        curl_slist* headers = nullptr;
        std::string answer;
        bool tooLarge = false;
        char errorText[CURL_ERROR_SIZE] = {};
        curl_off_t moved = -1;  // bytes in both directions when last looked at
        Clock::time_point lastMove;

        // The outcome, filled before the job comes back.
        HttpResult result = HttpResult::InProgress;
        long status = 0;
        std::string error;
        std::string logLine;     // logged on the main thread as the outcome is handed over
        bool noLibrary = false;  // failed because libcurl could not be opened

        std::atomic<bool> cancelled{false};  // set by the main thread while the job is away
        std::atomic<bool> pending{false};    // its decode runs on the decoding thread
    };

    CURLM* multi = nullptr;  // made by the transfer thread once libcurl is open
    int wakeFd = -1;         // eventfd the main thread writes to wake the transfer thread

    // Main thread.
    std::vector<std::unique_ptr<Job>> jobs;  // every job ever made
    std::vector<Job*> idle;
    std::vector<Job*> outgoing;  // begun since the last flush
    std::vector<Job*> arrived;   // back from the transfer thread, in arrival order
    size_t arrivedHead = 0;
    std::vector<Job*> dropped;  // aborted while decoding aside: idle once the decode ends
    std::vector<Job*> taken;    // scratch for the hand-over
    size_t live = 0;            // requests attached
    size_t away = 0;            // jobs handed to the transfer thread, not yet back
    bool cancelPending = false;

    // Shared under `mutex`.
    std::mutex mutex;
    std::vector<Job*> submitted;
    std::vector<Job*> done;
    bool stopping = false;

    // Transfer thread.
    std::thread transferring;
    std::vector<Job*> incoming;
    std::vector<Job*> running;
    std::vector<Job*> finishing;
    std::vector<CURL*> spare;

    // Decoding thread, started on the first large answer.
    std::thread decoding;
    std::mutex decodeMutex;
    std::condition_variable decodeWake;
    std::deque<Job*> toDecode;
    bool decodeStopping = false;

    // ---- main thread ----

    Job* takeJob() {
        if (idle.empty()) {
            jobs.push_back(std::make_unique<Job>());
            return jobs.back().get();
        }
        Job* j = idle.back();
        idle.pop_back();
        return j;
    }

    void recycle(Job* j) {
        j->request = nullptr;
        j->url.clear();
        j->body.clear();
        j->headerLines.clear();
        j->decoder = nullptr;
        j->answer.clear();
        j->error.clear();
        j->logLine.clear();
        j->cancelled.store(false, std::memory_order_relaxed);
        idle.push_back(j);
    }

    void startTransferring() {
        if (!transferring.joinable()) transferring = std::thread([this] { transferLoop(); });
    }

    // Hands what was begun since the last flush to the transfer thread and wakes it once.
    // The main thread never waits for the lock: the transfer thread holds it only for a swap,
    // but may lose its core while it does. What could not go now goes at the next flush.
    void flush() {
        if (outgoing.empty() && !cancelPending) return;
        {
            std::unique_lock lock(mutex, std::try_to_lock);
            if (!lock) return;
            submitted.insert(submitted.end(), outgoing.begin(), outgoing.end());
        }
        for (Job* j : outgoing) j->stage = Job::Stage::Away;
        away += outgoing.size();
        outgoing.clear();
        cancelPending = false;
        wake();
    }

    void wake() {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
    }

    // ---- transfer thread ----

    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        auto* j = static_cast<Job*>(user);
        size_t n = size * count;
        if (j->answer.size() + n > j->timeouts.maxAnswerBytes) {
            j->tooLarge = true;
            return 0;  // curl ends the transfer with a write error
        }
        if (j->answer.empty()) {
            curl_off_t length = -1;
            curl_easy_getinfo(j->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            if (length > 0)
                j->answer.reserve(
                    std::min(static_cast<size_t>(length), j->timeouts.maxAnswerBytes));
        }
        j->answer.append(data, n);
        return n;
    }

    CURL* takeHandle() {
        if (spare.empty()) return curl_easy_init();
        CURL* e = spare.back();
        spare.pop_back();
        curl_easy_reset(e);
        return e;
    }

    void dropHandle(Job* j) {
        if (j->easy) {
            curl_multi_remove_handle(multi, j->easy);
            if (spare.size() < kSpareHandles)
                spare.push_back(j->easy);
            else
                curl_easy_cleanup(j->easy);
        }
        j->easy = nullptr;
        if (j->headers) curl_slist_free_all(j->headers);
        j->headers = nullptr;
    }

    // Sets the transfer up and gives it to curl; false if it could not start.
    bool setUp(Job* j, Clock::time_point now) {
        j->tooLarge = false;
        j->errorText[0] = 0;
        j->moved = -1;
        j->lastMove = now;
        j->status = 0;
        j->easy = takeHandle();
        if (!j->easy) return false;
        CURL* e = j->easy;
        const HttpTimeouts& limits = j->timeouts;
        curl_easy_setopt(e, CURLOPT_URL, j->url.c_str());
        curl_easy_setopt(e, CURLOPT_PRIVATE, j);
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, j->errorText);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Impl::onBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, j);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        // The service has no use for redirects, and following one would carry the token, the
        // form and the test account to wherever it points. A redirect is an answer like any
        // other.
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(limits.maxAnswerBytes));
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connect.count()));
        curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count()));
        if (j->post) {
            curl_easy_setopt(e, CURLOPT_POST, 1L);
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(j->body.size()));
            // The job keeps the body until the transfer has ended, so curl sends it uncopied.
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, j->body.c_str());
        } else {
            curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
        }
        for (size_t at = 0; at < j->headerLines.size();) {
            const char* line = j->headerLines.c_str() + at;
            j->headers = curl_slist_append(j->headers, line);
            at += std::char_traits<char>::length(line) + 1;
        }
        curl_easy_setopt(e, CURLOPT_HTTPHEADER, j->headers);
        return curl_multi_add_handle(multi, e) == CURLM_OK;
    }

    void finish(Job* j, CURLcode code) {
        long status = 0;
        curl_easy_getinfo(j->easy, CURLINFO_RESPONSE_CODE, &status);
        j->result = classify(code, status);
        // An answer that did not arrive whole has no code, whatever its head said.
        j->status = j->result == HttpResult::ConnectionError ? 0 : status;
        size_t cap = j->timeouts.maxAnswerBytes;
        if (j->tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
            j->error = "answer larger than " + std::to_string(cap) + " bytes";
            j->logLine = "HTTP: answer of " + withoutQuery(j->url) + " is larger than " +
                         std::to_string(cap) + " bytes; dropped it";
        } else if (code != CURLE_OK) {
            j->error = j->errorText[0] ? j->errorText : curl_easy_strerror(code);
        } else if (status >= 300 && status < 400) {
            j->error = "HTTP/1.1 " + std::to_string(status) + " redirect not followed";
            j->logLine = "HTTP: answer of " + withoutQuery(j->url) + " is a " +
                         std::to_string(status) + " redirect; redirects are not followed";
        } else if (j->result == HttpResult::ProtocolError) {
            j->error = "HTTP/1.1 " + std::to_string(status);
        }
        if (j->result != HttpResult::Success && j->result != HttpResult::ProtocolError)
            j->answer.clear();
        dropHandle(j);
        if (j->result == HttpResult::Success && j->decoder &&
            !j->cancelled.load(std::memory_order_relaxed)) {
            if (j->answer.size() >= kDecodeAsideBytes) {
                decodeAside(j);
            } else {
                j->decoder(j->answer);
                j->decoder = nullptr;
            }
        }
        finishing.push_back(j);
    }

    void failToStart(Job* j) {
        dropHandle(j);
        j->result = HttpResult::ConnectionError;
        j->status = 0;
        j->error = "HTTP client could not start";
        j->answer.clear();
        finishing.push_back(j);
    }

    void stalled(Job* j) {
        dropHandle(j);
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(j->timeouts.stall).count();
        j->result = HttpResult::ConnectionError;
        j->status = 0;
        j->error = "Transfer stalled: no data moved for " + std::to_string(ms) + " ms";
        j->answer.clear();
        finishing.push_back(j);
    }

    // Without libcurl every request fails at once, saying why.
    void failAll(const std::string& why) {
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (stopping) return;
                incoming.swap(submitted);
            }
            for (Job* j : incoming) {
                j->result = HttpResult::ConnectionError;
                j->status = 0;
                j->error = "HTTP client could not start: " + why;
                j->noLibrary = true;
                j->answer.clear();
            }
            if (!incoming.empty()) {
                std::lock_guard lock(mutex);
                done.insert(done.end(), incoming.begin(), incoming.end());
            }
            incoming.clear();
            pollfd woken{wakeFd, POLLIN, 0};
            ::poll(&woken, 1, -1);
            drainWake();
        }
    }

    void drainWake() {
        uint64_t count = 0;
        [[maybe_unused]] ssize_t n = ::read(wakeFd, &count, sizeof count);
    }

    void transferLoop() {
        std::string why;
        if (curl::openNow(&why)) multi = curl_multi_init();
        if (!multi) {
            failAll(why.empty() ? "libcurl could not make a multi handle" : why);
            return;
        }
        curl_waitfd woken{wakeFd, CURL_WAIT_POLLIN, 0};
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (stopping) break;
                incoming.swap(submitted);
            }
            auto now = Clock::now();
            for (Job* j : incoming) {
                if (j->cancelled.load(std::memory_order_relaxed))
                    finishing.push_back(j);
                else if (setUp(j, now))
                    running.push_back(j);
                else
                    failToStart(j);
            }
            incoming.clear();

            // A job whose request went is let go at once: its connection is closed or freed.
            std::erase_if(running, [this](Job* j) {
                if (!j->cancelled.load(std::memory_order_relaxed)) return false;
                dropHandle(j);
                finishing.push_back(j);
                return true;
            });

            int active = 0;
            if (!running.empty()) curl_multi_perform(multi, &active);
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                Job* j = nullptr;
                curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &j);
                CURLcode code = msg->data.result;
                std::erase(running, j);
                finish(j, code);
            }

            // curl's own low-speed limit counts whole seconds; this check takes the stall
            // time-out as given and also covers the wait for the first byte of the answer.
            now = Clock::now();
            auto wait = std::chrono::milliseconds(kLongestWaitMs);
            std::erase_if(running, [&](Job* j) {
                curl_off_t down = 0, up = 0;
                long headerBytes = 0;
                curl_easy_getinfo(j->easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
                curl_easy_getinfo(j->easy, CURLINFO_SIZE_UPLOAD_T, &up);
                curl_easy_getinfo(j->easy, CURLINFO_HEADER_SIZE, &headerBytes);
                curl_off_t moved = down + up + headerBytes;
                if (moved != j->moved) {
                    j->moved = moved;
                    j->lastMove = now;
                }
                auto left = j->lastMove + j->timeouts.stall - now;
                if (left > Clock::duration::zero()) {
                    wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(left));
                    return false;
                }
                stalled(j);
                return true;
            });

            if (!finishing.empty()) {
                std::lock_guard lock(mutex);
                done.insert(done.end(), finishing.begin(), finishing.end());
            }
            finishing.clear();

            // Sleeps until a socket is ready, curl's next timer, the next possible stall, or a
            // wake-up from the main thread.
            woken.revents = 0;
            curl_multi_poll(multi, &woken, 1, static_cast<int>(wait.count()), nullptr);
            if (woken.revents) drainWake();
        }
        for (Job* j : running) dropHandle(j);
        running.clear();
        for (CURL* e : spare) curl_easy_cleanup(e);
        spare.clear();
    }

    // ---- decoding thread ----

    void decodeAside(Job* j) {
        j->pending.store(true, std::memory_order_relaxed);
        std::lock_guard lock(decodeMutex);
        if (!decoding.joinable()) decoding = std::thread([this] { decodeLoop(); });
        toDecode.push_back(j);
        decodeWake.notify_one();
    }

    void decodeLoop() {
        std::unique_lock lock(decodeMutex);
        for (;;) {
            decodeWake.wait(lock, [this] { return decodeStopping || !toDecode.empty(); });
            if (decodeStopping) return;
            Job* j = toDecode.front();
            toDecode.pop_front();
            lock.unlock();
            if (!j->cancelled.load(std::memory_order_relaxed)) j->decoder(j->answer);
            j->decoder = nullptr;
            j->pending.store(false, std::memory_order_release);
            lock.lock();
        }
    }

    void stopThreads() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake();
        if (transferring.joinable()) transferring.join();
        {
            std::lock_guard lock(decodeMutex);
            decodeStopping = true;
            decodeWake.notify_one();
        }
        if (decoding.joinable()) decoding.join();
    }
};

CurlHttp::CurlHttp(HttpTimeouts timeouts)
    : impl_(std::make_unique<Impl>()), timeouts_(timeouts), flusher_(*this) {
    impl_->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

CurlHttp::~CurlHttp() {
    impl_->stopThreads();
    // Every thread has ended (the transfer thread let go of its handles): what is still
    // attached completes here.
    for (auto& j : impl_->jobs)
        if (HttpRequest* r = j->request) {
            j->request = nullptr;
            complete(*r, HttpResult::ConnectionError, 0, {}, "HTTP client shut down");
        }
    if (impl_->multi) curl_multi_cleanup(impl_->multi);
    ::close(impl_->wakeFd);
}

size_t CurlHttp::activeCount() const {
    return impl_->live;
}

void CurlHttp::begin(HttpRequest& request) {
    // The first request starts the transfer thread, which opens libcurl before anything else.
    // No other thread is made for it: a thread made while libcurl's libraries load waits for
    // the loader to finish (its TLS set-up takes the loader's lock), and this is the main thread.
    if (!impl_->transferring.joinable()) {
        impl_->startTransferring();
        curl::markOpening();
    }
    Impl::Job* j = impl_->takeJob();
    j->stage = Impl::Job::Stage::Outgoing;
    j->request = &request;
    j->url.assign(request.url());
    j->post = request.method() == HttpRequest::Method::Post;
    j->timeouts = timeouts_;
    j->decoder = takeDecoder(request);
    std::string& lines = j->headerLines;
    if (j->post) {
        j->body.assign(request.body());
        lines.append("Content-Type: ").append(request.contentType()).push_back('\0');
        // curl would otherwise hold larger bodies back for a "100 Continue".
        lines.append("Expect:").push_back('\0');
    }
    for (auto& h : request.headers()) {
        // "Name:" alone would tell curl to drop the header; "Name;" sends it empty.
        lines.append(h.name);
        if (h.value.empty())
            lines.push_back(';');
        else
            lines.append(": ").append(h.value);
        lines.push_back('\0');
    }
    impl_->outgoing.push_back(j);
    ++impl_->live;
    attach(request, this, j);
}

void CurlHttp::abort(HttpRequest& request) {
    auto* j = static_cast<Impl::Job*>(transferOf(request));
    if (!j) return;
    j->request = nullptr;
    --impl_->live;
    switch (j->stage) {
        case Impl::Job::Stage::Outgoing:
            std::erase(impl_->outgoing, j);
            impl_->recycle(j);
            break;
        case Impl::Job::Stage::Away:
            // The transfer thread lets it go and sends it back; it is reused from there.
            j->cancelled.store(true, std::memory_order_relaxed);
            impl_->cancelPending = true;
            break;
        case Impl::Job::Stage::Arrived:
            // Handed over in run(): there it is skipped, and reused once a decode has ended.
            break;
    }
}

void CurlHttp::flush() {
    impl_->flush();
}

void CurlHttp::run(Engine&) {
    Impl& m = *impl_;
    m.flush();
    if (m.live == 0 && m.away == 0 && m.dropped.empty() && m.arrivedHead == m.arrived.size())
        return;

    if (std::unique_lock lock(m.mutex, std::try_to_lock); lock) m.taken.swap(m.done);
    for (Impl::Job* j : m.taken) {
        j->stage = Impl::Job::Stage::Arrived;
        m.arrived.push_back(j);
    }
    m.away -= m.taken.size();
    m.taken.clear();

    // Answers are handed over in arrival order: one still decoding holds back those behind it.
    while (m.arrivedHead < m.arrived.size()) {
        Impl::Job* j = m.arrived[m.arrivedHead];
        if (!j->request) {
            ++m.arrivedHead;
            if (j->pending.load(std::memory_order_acquire))
                m.dropped.push_back(j);
            else
                m.recycle(j);
            continue;
        }
        if (j->pending.load(std::memory_order_acquire)) break;
        ++m.arrivedHead;
        HttpRequest& r = *j->request;
        if (!j->logLine.empty()) log::error(j->logLine);
        if (j->noLibrary) {
            static std::once_flag logged;
            std::call_once(logged, [] {
                log::error("HTTP: " + curl::loadError() +
                           "; every request fails as a connection error");
            });
        }
        j->request = nullptr;
        --m.live;
        complete(r, j->result, j->status, std::move(j->answer), std::move(j->error));
        m.recycle(j);
    }
    if (m.arrivedHead == m.arrived.size()) {
        m.arrived.clear();
        m.arrivedHead = 0;
    }
    std::erase_if(m.dropped, [&m](Impl::Job* j) {
        if (j->pending.load(std::memory_order_acquire)) return false;
        m.recycle(j);
        return true;
    });
}

CurlHttp& installCurlHttp(Engine& engine, HttpTimeouts timeouts) {
    auto backend = std::make_unique<CurlHttp>(timeouts);
    CurlHttp& ref = *backend;
    engine.provide<Http>(std::move(backend));
    engine.addSystem(Phase::Poll, ref);
    engine.addSystem(Phase::Render, ref.flusher());
    return ref;
}

}  // namespace engine
