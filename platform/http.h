#pragma once
// HTTP client seam: requests, their outcome, and an awaitable that lets a routine wait for one.
//
//     auto request = engine::HttpRequest::get(url);
//     request.setRequestHeader("Accept", "application/json");
//     co_await http.send(request);       // resumes in a frame after the transfer completed
//     if (request.result() == engine::HttpResult::Success) use(request.text());
//
// Transfers run in the backend (platform/curl/, on a thread of its own); outcomes are handed
// over on the main thread in the frame loop's Poll step. Several may be in flight. A request
// belongs to the routine that holds it: when that routine ends or is destroyed (its behaviour
// went), the request object goes with it and an unfinished transfer is aborted; nothing
// reports it.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/scheduler.h"

namespace engine {

enum class HttpResult {
    InProgress,
    Success,              // an answer arrived with a code below 400
    ConnectionError,      // no complete answer: refused, unreachable, closed early, timed out
    ProtocolError,        // a code of 300 or more (redirects are not followed), or not HTTP
    DataProcessingError,  // an answer arrived but could not be received into the body
};

// Percent-encodes one URL component or form value: the unreserved characters of RFC 3986
// (letters, digits, "-", ".", "_", "~") stay, every other byte becomes %XX.
inline std::string urlEncode(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_' || c == '~';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// A URL-encoded form ("application/x-www-form-urlencoded"): fields in the order added, names
// and values percent-encoded.
class HttpForm {
  public:
    static constexpr const char* contentType = "application/x-www-form-urlencoded";

    void addField(std::string name, std::string value) {
        fields_.emplace_back(std::move(name), std::move(value));
    }
    void addField(std::string name, int64_t value) {
        fields_.emplace_back(std::move(name), std::to_string(value));
    }
    const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

    // "a=1&b=x%20y"; empty for a form without fields.
    std::string encode() const {
        std::string out;
        for (auto& [name, value] : fields_) {
            if (!out.empty()) out += '&';
            out += urlEncode(name);
            out += '=';
            out += urlEncode(value);
        }
        return out;
    }

  private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

struct HttpHeader {
    std::string name;
    std::string value;
};

class Http;

// One request and, once done, its outcome. Not copyable or movable: the backend points at it
// while it is in flight. Destroying an unfinished request aborts its transfer.
class HttpRequest {
  public:
    enum class Method { Get, Post };

    static HttpRequest get(std::string url) { return HttpRequest(Method::Get, std::move(url)); }
    static HttpRequest post(std::string url, const HttpForm& form) {
        return post(std::move(url), form.encode(), HttpForm::contentType);
    }
    static HttpRequest post(std::string url, std::string body, std::string contentType) {
        return HttpRequest(Method::Post, std::move(url), std::move(body), std::move(contentType));
    }

    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;
    inline ~HttpRequest();

    // Sets a header, replacing one of the same name (names compare without case). A name that
    // is not an HTTP token, or a value holding CR, LF or NUL, would let the text change the
    // request itself: such a request is never sent and completes as a protocol error.
    void setRequestHeader(std::string name, std::string value) {
        if (!validHeader(name, value)) invalid_ = "invalid request header";
        for (auto& h : headers_)
            if (sameName(h.name, name)) {
                h.value = std::move(value);
                return;
            }
        headers_.push_back({std::move(name), std::move(value)});
    }
    const std::vector<HttpHeader>& headers() const { return headers_; }

    Method method() const { return method_; }
    const std::string& url() const { return url_; }
    const std::string& body() const { return body_; }
    const std::string& contentType() const { return contentType_; }

    // Work on the answer body, run once before the request completes with an answer (not on a
    // connection error); set it before the request is sent. The backend may run it off the main
    // thread (the curl backend always does), so it must touch nothing but the body and what it
    // owns; the outcome is still handed over on the main thread, in the order the answers
    // arrived.
    using Decoder = std::function<void(const std::string& body)>;
    void setDecoder(Decoder decoder) { decoder_ = std::move(decoder); }
    const Decoder& decoder() const { return decoder_; }

    // The outcome; meaningful once isDone().
    bool isDone() const { return result_ != HttpResult::InProgress; }
    HttpResult result() const { return result_; }
    int64_t responseCode() const { return responseCode_; }  // 0 when no answer arrived
    const std::string& text() const { return text_; }       // the answer's body
    const std::string& error() const { return error_; }     // the client's text; empty on success

  private:
    friend class Http;
    HttpRequest(Method m, std::string url, std::string body = {}, std::string contentType = {})
        : method_(m),
          url_(std::move(url)),
          body_(std::move(body)),
          contentType_(std::move(contentType)) {}

    static bool sameName(std::string_view a, std::string_view b) {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
                   return lower(x) == lower(y);
               });
    }
    static bool validHeader(std::string_view name, std::string_view value) {
        if (name.empty()) return false;
        for (unsigned char c : name) {
            bool token = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                         (c >= '0' && c <= '9') ||
                         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
            if (!token) return false;
        }
        return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
    }

    Method method_;
    std::string url_;
    std::string body_;
    std::string contentType_;
    std::vector<HttpHeader> headers_;
    std::string invalid_;
    Decoder decoder_;

    HttpResult result_ = HttpResult::InProgress;
    int64_t responseCode_ = 0;
    std::string text_;
    std::string error_;

    bool started_ = false;
    Http* backend_ = nullptr;   // set while a backend holds the transfer
    void* transfer_ = nullptr;  // the backend's own record of it
};

// Transport limits. A transfer that has not connected within `connect`, that has moved no
// byte in either direction for `stall`, or that is still going after `total`, ends as a
// connection error. An answer body larger than `maxAnswerBytes` is cut off and ends as a data
// processing error.
struct HttpTimeouts {
    std::chrono::milliseconds connect{15000};
    std::chrono::milliseconds stall{30000};
    std::chrono::milliseconds total{60000};
    size_t maxAnswerBytes = 4u << 20;
};

// The HTTP service (Engine::find<Http>()). Main thread only.
class Http {
  public:
    virtual ~Http() = default;

    // Awaitable returned by send(): lives in the waiting routine's frame.
    class Send final : public WaitCondition {
      public:
        Send(const Send&) = delete;
        Send& operator=(const Send&) = delete;
        ~Send() {
            if (!request_.isDone()) Http::abortRequest(request_);
        }
        bool ready() const override { return request_.isDone(); }
        bool await_ready() const noexcept { return request_.isDone(); }
        template <class P>
        void await_suspend(std::coroutine_handle<P> h) noexcept {
            detail::beginWait(h.promise().slot, h, detail::WaitKind::Condition, 0, this);
        }
        void await_resume() const noexcept {}

      private:
        friend class Http;
        Send(Http& http, HttpRequest& request) : request_(request) { http.start(request); }
        HttpRequest& request_;
    };

    // Starts the transfer of `request` (a request is sent once; sending it again waits for the
    // same outcome) and waits until it has completed.
    Send send(HttpRequest& request) { return Send(*this, request); }

    virtual void setTimeouts(HttpTimeouts timeouts) = 0;  // applies to transfers started later
    virtual HttpTimeouts timeouts() const = 0;
    virtual size_t activeCount() const = 0;  // transfers in flight

  protected:
    // Backend side. begin() takes the request over (attach), complete() hands the outcome back
    // and lets go of it; abort() drops the transfer without an outcome.
    virtual void begin(HttpRequest& request) = 0;
    virtual void abort(HttpRequest& request) = 0;

    static void attach(HttpRequest& r, Http* backend, void* transfer) {
        r.backend_ = backend;
        r.transfer_ = transfer;
    }
    static void* transferOf(const HttpRequest& r) { return r.transfer_; }
    // The decoder, moved out of the request for the backend to run.
    static HttpRequest::Decoder takeDecoder(HttpRequest& r) { return std::move(r.decoder_); }
    static void complete(HttpRequest& r, HttpResult result, int64_t code, std::string body,
                         std::string error) {
        r.backend_ = nullptr;
        r.transfer_ = nullptr;
        r.result_ = result;
        r.responseCode_ = code;
        r.text_ = std::move(body);
        r.error_ = std::move(error);
    }

  private:
    friend class HttpRequest;
    void start(HttpRequest& r) {
        if (r.started_) return;
        r.started_ = true;
        if (!r.invalid_.empty()) {
            complete(r, HttpResult::ProtocolError, 0, {}, r.invalid_);
            return;
        }
        begin(r);
    }
    static void abortRequest(HttpRequest& r) {
        if (r.backend_) r.backend_->abort(r);
        complete(r, HttpResult::ConnectionError, 0, {}, "request aborted");
    }
};

inline HttpRequest::~HttpRequest() {
    if (backend_) Http::abortRequest(*this);
}

}  // namespace engine
