/*
 * Serves HTTP/1.x on the loopback interface with one epoll thread and a pool of workers. The epoll
 * thread owns the connections: it reads bytes, parses a request and queues it in `jobs`; a worker
 * runs the handler and puts the answer's bytes in `done`, then wakes the epoll thread through an
 * eventfd to send them. The mutex guards `jobs`, `done` and `quitting`. bind must succeed before
 * run, which blocks its caller until stop is called.
 */
#include "server/http_front.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/http_util.h"

namespace PelkoServer {
namespace {

using Clock = std::chrono::steady_clock;

bool tokenChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Changes ASCII letters only and so does not depend on the locale.
std::string lowered(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

const char* reason(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 204:
            return "No Content";
        default:
            return status < 400 ? "OK" : statusText(status);
    }
}

// The answer's bytes; a HEAD answer keeps its length but not its body.
std::string serialise(const httplib::Response& res, bool head, bool keepAlive) {
    std::string out = "HTTP/1.1 " + std::to_string(res.status) + " " + reason(res.status) + "\r\n";
    for (auto& [name, value] : res.headers) {
        std::string n = lowered(name);
        // Both are written below from the real body size and the keepAlive decision, so a
        // handler's own values would be duplicates or contradict them.
        if (n == "content-length" || n == "connection") continue;
        out += name + ": " + value + "\r\n";
    }
    out += "Content-Length: " + std::to_string(res.body.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (!head) out += res.body;
    return out;
}

}  // namespace

// `text` is the head without its final blank line but with the line break of its last line. A
// refusal comes back as a nonzero `refuse` with its reason; the caller must check it before using
// the request.
Head parseHead(std::string_view text, const FrontLimits& limits) {
    Head h;
    auto fail = [&h](int status, const char* why) {
        h.refuse = status;
        h.why = why;
        return h;
    };
    std::size_t lineEnd = text.find("\r\n");
    std::string_view line = text.substr(0, lineEnd);
    std::size_t sp1 = line.find(' ');
    // Exactly two spaces are required. In "GET /a HTTP/1.1" they are at 3 and 6; "GET /a" has no
    // second one and is refused, as is a line with a third.
    std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos)
        return fail(400, "malformed request line");
    std::string_view method = line.substr(0, sp1);
    std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string_view version = line.substr(sp2 + 1);
    // The target has to be a path, so "*" and absolute URLs are refused.
    if (method.empty() || target.empty() || target.front() != '/')
        return fail(400, "malformed request line");
    for (unsigned char c : method)
        if (!tokenChar(c)) return fail(400, "malformed request line");
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return fail(400, "unsupported version");
    if (target.size() > 8192) return fail(414, "request URI too long");
    auto& req = h.request;
    req.method = std::string(method);
    req.version = std::string(version);
    req.target = std::string(target);
    std::size_t q = target.find('?');
    // The query is cut off before decoding, so an encoded "%3F" stays part of the path. `false`
    // leaves '+' as it is.
    req.path = httplib::detail::decode_url(std::string(target.substr(0, q)), false);
    if (q != std::string_view::npos)
        httplib::detail::parse_query_text(std::string(target.substr(q + 1)), req.params);
    // The version sets the default, persistent for 1.1 and not for 1.0; a Connection header may
    // change it below.
    h.keepAlive = version == "HTTP/1.1";

    bool sawLength = false;
    std::string_view rest = text.substr(lineEnd + 2);
    while (!rest.empty()) {
        std::size_t end = rest.find("\r\n");
        std::string_view field = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
        if (field.empty()) break;
        std::size_t colon = field.find(':');
        // A continuation line that starts with a blank also ends in this refusal or in the name
        // check below, so folded headers are not accepted.
        if (colon == 0 || colon == std::string_view::npos) return fail(400, "malformed header");
        std::string_view name = field.substr(0, colon);
        for (unsigned char c : name)
            if (!tokenChar(c)) return fail(400, "malformed header");
        std::string_view value = trimmed(field.substr(colon + 1));
        std::string lname = lowered(name);
        if (lname == "content-length") {
            std::size_t n = 0;
            // The number must fill the whole value: "5, 5" stops at the comma, "-1" does not parse
            // as unsigned, and an overflowing number sets ec.
            auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (value.empty() || ec != std::errc() || p != value.data() + value.size())
                return fail(400, "bad Content-Length");
            // Two lengths that differ would let two readers of this stream split it apart.
            if (sawLength && n != h.contentLength) return fail(400, "conflicting Content-Length");
            sawLength = true;
            h.contentLength = n;
        } else if (lname == "transfer-encoding") {
            // Chunked bodies are not decoded, so the length has to be known in advance.
            return fail(411, "a body needs a Content-Length");
        } else if (lname == "connection") {
            std::string v = lowered(value);
            if (v.find("close") != std::string::npos) h.keepAlive = false;
            if (v.find("keep-alive") != std::string::npos && version == "HTTP/1.0")
                h.keepAlive = true;
        } else if (lname == "expect") {
            if (lowered(value) != "100-continue") return fail(417, "unsupported expectation");
            h.expectContinue = true;
        }
        req.headers.emplace(std::string(name), std::string(value));
    }
    // Tested after the loop, so a malformed header later in the head is reported in preference to
    // the size.
    if (h.contentLength > limits.maxBodyBytes) return fail(413, "request body too large");
    return h;
}

// Announces "Connection: close", which fits its users: they close the connection after sending it.
std::string plainAnswer(int status, const std::string& message) {
    httplib::Response res;
    sendError(res, status, message);
    return serialise(res, false, false);
}

// State of one run. The connections and the per-peer counts belong to the epoll thread; workers
// see just a descriptor number and a request moved out of its connection.
struct HttpFront::Loop {
    // A request passes through Head, Body, Working and Writing, then the connection returns to
    // Idle or closes. Idle, Writing, and Head together with Body have deadlines; Working has none.
    enum class State { Idle, Head, Body, Working, Writing };
    struct Conn {
        int fd = -1;
        in_addr_t peer = 0;
        std::string peerText;
        int peerPort = 0;
        State state = State::Idle;
        // May already hold the start of the next request when a client sends several without
        // waiting.
        std::string in;
        std::string out;
        std::size_t written = 0;
        Head head;
        std::size_t bodyAt = 0;  // where the body starts in `in`
        bool closeAfter = false;
        bool detached = false;  // out of the epoll set (the peer hung up)
        Clock::time_point deadline;
    };
    struct Done {
        // The number cannot be reused meanwhile: a Working connection keeps its descriptor open
        // until collect() takes the answer.
        int fd;
        std::string bytes;
        bool keepAlive;
    };

    HttpFront& front;
    int epoll = -1;
    std::unordered_map<int, std::unique_ptr<Conn>> conns;
    std::unordered_map<in_addr_t, std::size_t> perPeer;

    std::mutex mutex;
    std::condition_variable work;
    std::deque<std::pair<int, httplib::Request>> jobs;  // fd and request
    std::vector<Done> done;
    std::vector<std::thread> workers;
    bool quitting = false;

    explicit Loop(HttpFront& f) : front(f) {}

    void watch(Conn& c, uint32_t events) {
        // A detached descriptor is no longer in the epoll set, so there is nothing to modify.
        if (c.detached) return;
        epoll_event ev{};
        ev.events = events;
        ev.data.fd = c.fd;
        epoll_ctl(epoll, EPOLL_CTL_MOD, c.fd, &ev);
    }

    // Destroys the Conn, so `c` dangles afterwards and callers must stop using it.
    void close(Conn& c) {
        if (!c.detached) epoll_ctl(epoll, EPOLL_CTL_DEL, c.fd, nullptr);
        ::close(c.fd);
        // Dropping zero counts keeps the map from growing with each address ever seen.
        if (--perPeer[c.peer] == 0) perPeer.erase(c.peer);
        conns.erase(c.fd);
    }

    // One event may stand for several waiting clients, so this takes them until accept4 reports
    // none left or fails.
    void accept() {
        for (;;) {
            sockaddr_in addr{};
            socklen_t len = sizeof addr;
            int fd = ::accept4(front.listen_, reinterpret_cast<sockaddr*>(&addr), &len,
                               SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) return;
            in_addr_t peer = addr.sin_addr.s_addr;
            if (conns.size() >= front.limits_.maxConnections ||
                perPeer[peer] >= front.limits_.maxPerPeer) {
                std::string busy = plainAnswer(503, "too many connections");
                // One attempt without waiting; the result does not matter because the socket is
                // closed next.
                [[maybe_unused]] auto n = ::send(fd, busy.data(), busy.size(), MSG_NOSIGNAL);
                ::close(fd);
                // Looking up the count creates an entry, which is removed again when the peer has
                // no connection.
                if (perPeer[peer] == 0) perPeer.erase(peer);
                continue;
            }
            // Sends small answers at once instead of letting the kernel hold them back to fill a
            // packet.
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            auto c = std::make_unique<Conn>();
            c->fd = fd;
            c->peer = peer;
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
            c->peerText = text;
            c->peerPort = ntohs(addr.sin_port);
            c->deadline = Clock::now() + front.limits_.idleTimeout;
            ++perPeer[peer];
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = fd;
            epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev);
            conns.emplace(fd, std::move(c));
        }
    }

    // Sends what is left of the answer; false when the connection went.
    bool flush(Conn& c) {
        // send may take just part of the bytes; `written` remembers the position across calls.
        while (c.written < c.out.size()) {
            ssize_t n =
                ::send(c.fd, c.out.data() + c.written, c.out.size() - c.written, MSG_NOSIGNAL);
            // The socket buffer is full, so the rest waits for EPOLLOUT. A detached connection
            // gets no events and is closed below instead.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !c.detached) {
                watch(c, EPOLLOUT);
                return true;
            }
            if (n <= 0) {
                close(c);
                return false;
            }
            c.written += static_cast<std::size_t>(n);
        }
        c.out.clear();
        c.written = 0;
        // The interim "100 Continue" is sent in state Body and must not end the request; a
        // complete answer is sent in Writing.
        if (c.state == State::Writing) {
            if (c.closeAfter) {
                close(c);
                return false;
            }
            c.state = State::Idle;
            c.deadline = Clock::now() + front.limits_.idleTimeout;
            watch(c, EPOLLIN);
            return advance(c);  // a request may already wait in the buffer
        }
        return true;
    }

    // Answers with an error and gives the connection up. It may already be destroyed on return, so
    // callers leave at once.
    void refuse(Conn& c, int status, const std::string& why) {
        c.out = plainAnswer(status, why);
        c.written = 0;
        c.state = State::Writing;
        c.closeAfter = true;
        // Whatever followed the refused request is dropped, since its boundaries can no longer be
        // relied on.
        c.in.clear();
        c.deadline = Clock::now() + front.limits_.writeDeadline;
        flush(c);
    }

    // Moves the connection on with what it has read; false when it went.
    bool advance(Conn& c) {
        const auto& limits = front.limits_;
        // The first byte starts the request deadline. It covers head and body and is not extended
        // by later bytes, so sending slowly gains no time.
        if (c.state == State::Idle && !c.in.empty()) {
            c.state = State::Head;
            c.deadline = Clock::now() + limits.requestDeadline;
        }
        if (c.state == State::Head) {
            std::size_t end = c.in.find("\r\n\r\n");
            if (end == std::string::npos) {
                if (c.in.size() > limits.maxHeadBytes) {
                    refuse(c, 431, "request header fields too large");
                    return false;
                }
                return true;
            }
            // A large head can arrive complete in one read and so miss the check above.
            if (end > limits.maxHeadBytes) {
                refuse(c, 431, "request header fields too large");
                return false;
            }
            // Keeps the last line's break, which parseHead relies on to find the end of a request
            // line without headers. For "GET / HTTP/1.1\r\nA: b\r\n\r\n" `end` is 20, the view is
            // 22 bytes and the body starts at 24.
            c.head = parseHead(std::string_view(c.in).substr(0, end + 2), limits);
            if (c.head.refuse) {
                // Refused before any "100 Continue": the client never sends the body.
                refuse(c, c.head.refuse, c.head.why);
                return false;
            }
            c.bodyAt = end + 4;
            c.state = State::Body;
            // Once body bytes have arrived the client is no longer waiting for permission, and
            // without a body there is nothing to permit.
            if (c.head.expectContinue && c.in.size() == c.bodyAt && c.head.contentLength > 0) {
                c.out = "HTTP/1.1 100 Continue\r\n\r\n";
                c.written = 0;
                if (!flush(c)) return false;
            }
        }
        if (c.state == State::Body) {
            // Cannot underflow: `in` holds the whole head including its blank line, which is where
            // bodyAt points.
            if (c.in.size() - c.bodyAt < c.head.contentLength) return true;
            auto& req = c.head.request;
            req.body = c.in.substr(c.bodyAt, c.head.contentLength);
            // Removes just this request; bytes of a following one stay for advance() after the
            // answer has been sent.
            c.in.erase(0, c.bodyAt + c.head.contentLength);
            req.remote_addr = c.peerText;
            req.remote_port = c.peerPort;
            c.closeAfter = !c.head.keepAlive;
            c.state = State::Working;
            // Reading stops while a worker is busy, which keeps answers in request order and
            // limits buffering. epoll still reports errors and hang-ups with an empty mask.
            watch(c, 0);
            std::lock_guard lock(mutex);
            jobs.emplace_back(c.fd, std::move(req));
            work.notify_one();
        }
        return true;
    }

    void readable(Conn& c) {
        char buf[16 * 1024];
        bool ended = false;
        for (;;) {
            ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            if (n < 0) {
                close(c);
                return;
            }
            if (n == 0) {
                ended = true;  // the client may still wait for the answer (half-close)
                break;
            }
            c.in.append(buf, static_cast<std::size_t>(n));
            // Never hold more than one request's worth.
            if (c.in.size() > front.limits_.maxHeadBytes + front.limits_.maxBodyBytes + 4) break;
        }
        // advance() may destroy `c`, so the descriptor is copied first.
        int fd = c.fd;
        if (!advance(c) || !ended || !conns.count(fd)) return;
        // The client closed its sending side after a complete request, so the answer still goes
        // out and then the connection closes. An unfinished request can never complete and is
        // closed without an answer.
        if (c.state == State::Working || c.state == State::Writing) {
            c.closeAfter = true;
            detach(c);
        } else {
            close(c);
        }
    }

    // No more events for this connection; its answer still goes out.
    void detach(Conn& c) {
        c.detached = true;
        epoll_ctl(epoll, EPOLL_CTL_DEL, c.fd, nullptr);
    }

    void expire(Clock::time_point now) {
        // Collected first because refuse() and close() erase from `conns` and would invalidate the
        // loop. The pointers stay valid, as each Conn is held by its own unique_ptr.
        std::vector<Conn*> late;
        for (auto& [fd, c] : conns)
            if (c->state != State::Working && now >= c->deadline) late.push_back(c.get());
        for (Conn* c : late) {
            if (c->state == State::Head || c->state == State::Body)
                refuse(*c, 408, "request timeout");  // one try, then closed
            else
                close(*c);
        }
    }

    void collect() {
        std::vector<Done> ready;
        {
            std::lock_guard lock(mutex);
            // Swapping keeps the lock short and takes answers from several workers at one wake-up.
            ready.swap(done);
        }
        for (auto& d : ready) {
            auto it = conns.find(d.fd);
            if (it == conns.end()) continue;
            Conn& c = *it->second;
            c.out = std::move(d.bytes);
            c.written = 0;
            // Either side can end the connection: the client's wish was stored by advance(), the
            // handler's comes with the answer.
            c.closeAfter = c.closeAfter || !d.keepAlive;
            c.state = State::Writing;
            c.deadline = Clock::now() + front.limits_.writeDeadline;
            if (c.detached) c.closeAfter = true;
            flush(c);
        }
    }

    // Body of each worker thread. The lock is held except while the handler, serialisation and
    // logger run, so these can run in several workers at once.
    void serve() {
        std::unique_lock lock(mutex);
        for (;;) {
            work.wait(lock, [this] { return quitting || !jobs.empty(); });
            // On shutdown, jobs still in the queue are dropped.
            if (quitting) return;
            auto [fd, req] = std::move(jobs.front());
            jobs.pop_front();
            lock.unlock();
            httplib::Response res;
            // A handler that sets no status answers 200.
            res.status = 200;
            // Must not throw: an exception leaving a std::thread ends the process.
            front.handler_(req, res);
            bool keepAlive = true;
            // A handler asks for closing by setting "Connection: close"; serialise() then writes
            // the header itself.
            for (auto& [name, value] : res.headers)
                if (lowered(name) == "connection" &&
                    lowered(value).find("close") != std::string::npos)
                    keepAlive = false;
            std::string bytes = serialise(res, req.method == "HEAD", keepAlive);
            if (front.logger_) front.logger_(req, res);
            lock.lock();
            done.push_back({fd, std::move(bytes), keepAlive});
            // Adds to the eventfd's counter, which makes epoll_wait return in the other thread.
            uint64_t one = 1;
            [[maybe_unused]] auto n = ::write(front.wake_, &one, sizeof one);
        }
    }

    void run() {
        epoll = epoll_create1(EPOLL_CLOEXEC);
        for (int fd : {front.listen_, front.wake_}) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.fd = fd;
            epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev);
        }
        for (std::size_t i = 0; i < front.limits_.workers; ++i)
            workers.emplace_back([this] { serve(); });
        std::vector<epoll_event> events(256);
        auto lastSweep = Clock::now();
        while (!front.stopping_) {
            // The timeout of 50 ms lets deadlines be checked even when no event arrives.
            int n = epoll_wait(epoll, events.data(), static_cast<int>(events.size()), 50);
            for (int i = 0; i < n; ++i) {
                int fd = events[i].data.fd;
                if (fd == front.listen_) {
                    accept();
                } else if (fd == front.wake_) {
                    uint64_t count;
                    // Resets the counter, or the descriptor would stay ready. Reading before
                    // collect() means an answer added later raises a new event.
                    [[maybe_unused]] auto r = ::read(front.wake_, &count, sizeof count);
                    collect();
                } else if (auto it = conns.find(fd); it != conns.end()) {
                    Conn& c = *it->second;
                    // A Working connection is only detached, because its worker's answer still
                    // refers to the descriptor; in other states nothing is pending elsewhere and
                    // it can go.
                    if (events[i].events & (EPOLLERR | EPOLLHUP)) {
                        if (c.state == State::Working)
                            detach(c);  // its worker's answer finds it gone
                        else
                            close(c);
                        continue;
                    }
                    if (c.state == State::Writing && (events[i].events & EPOLLOUT))
                        flush(c);
                    else if (events[i].events & EPOLLIN)
                        readable(c);
                }
            }
            auto now = Clock::now();
            // Under load epoll_wait returns far more often, and a sweep walks all connections, so
            // sweeps are spaced at least 50 ms apart.
            if (now - lastSweep >= std::chrono::milliseconds(50)) {
                expire(now);
                lastSweep = now;
            }
        }
        {
            // Setting the flag under the mutex means a worker cannot miss the notification between
            // testing its condition and going to sleep.
            std::lock_guard lock(mutex);
            quitting = true;
            work.notify_all();
        }
        // Waits for handlers that are still running; their answers are not sent, as the loop has
        // ended.
        for (auto& w : workers) w.join();
        workers.clear();
        for (auto& [fd, c] : conns) ::close(fd);
        conns.clear();
        perPeer.clear();
        ::close(epoll);
    }
};

HttpFront::HttpFront(FrontLimits limits, Handler handler)
    : limits_(limits), handler_(std::move(handler)) {
    // Created here, not in run(), so that stop() has something to write to before the loop starts.
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Each open connection is a descriptor: let the process have as many as it is allowed.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
}

// The loop uses both descriptors, so run() must have returned before destruction.
HttpFront::~HttpFront() {
    if (listen_ >= 0) ::close(listen_);
    if (wake_ >= 0) ::close(wake_);
}

// Returns the port actually bound, or -1 with listen_ reset. Port 0 lets the system pick a free
// one, which getsockname then reports.
int HttpFront::bind(int port) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listen_ < 0) return -1;
    int yes = 1;
    ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t len = sizeof addr;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_, SOMAXCONN) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(listen_);
        listen_ = -1;
        return -1;
    }
    return ntohs(addr.sin_port);
}

void HttpFront::run() {
    // Without a bound socket, or once stopped, this returns at once; nothing here clears
    // stopping_, so a stopped front does not run again.
    if (listen_ < 0 || stopping_) return;
    loop_ = std::make_unique<Loop>(*this);
    loop_->run();
}

void HttpFront::stop() {
    // Set before the wake-up, so the loop sees the flag when the event arrives and need not wait
    // for its timeout.
    stopping_ = true;
    uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
}

}  // namespace PelkoServer
