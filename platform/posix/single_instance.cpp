/*
 * Claims the role of sole instance by a file lock, then moves link messages between processes over
 * a Unix stream socket. The process that gets the lock binds, listens and receives an object; one
 * that finds it taken connects and goes through forward(). On the listening side each run()
 * accepts peers and gathers their bytes until the sender closes its writing half, then finish()
 * answers with one byte and parks a link in pending_. Delivery is a separate last step of run(),
 * so a sender may have its answer long before the gate lets the link through.
 */
#include "platform/posix/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/log.h"

namespace engine::posix {

namespace {

constexpr char kAccepted = '1';
// forward() reads any answer byte other than '1' as a refusal.
constexpr char kIgnored = '0';
// With kMaxMessage this bounds what unfinished peers can hold between runs: 8 × 4096 bytes.
constexpr std::size_t kMaxPeers = 8;
constexpr double kPeerSeconds = 2;

// Steady clock, so setting the system time cannot stretch or cut a timeout; only differences
// between two values mean anything.
double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// A folder that only we can reach: a real folder (not a link), ours, no access for others.
bool privateFolder(const std::string& dir, std::string& error) {
    // lstat does not follow a symbolic link, so a link to a good folder fails the S_ISDIR test
    // below.
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) {
        error = errnoText(dir);
        return false;
    }
    // Any group or other bit fails: 0700 & 077 is 0, while 0750 leaves 050.
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0) {
        error = dir + " is not a folder of this user closed to others";
        return false;
    }
    return true;
}

bool peerIsUs(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    // The kernel supplies these credentials, not the peer; a failed lookup counts as a stranger.
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

bool address(const std::string& path, sockaddr_un& addr) {
    addr = {};
    addr.sun_family = AF_UNIX;
    // The terminating null must fit too: with Linux's 108-byte sun_path the longest path is 107
    // bytes.
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Sends `message` and waits for the one-byte answer.
SingleInstance::Outcome forward(int fd, const std::string& message, double timeout,
                                std::string& error) {
    if (!peerIsUs(fd)) {
        error = "the program on the instance socket is not this user's";
        return SingleInstance::Outcome::Unanswered;
    }
    std::size_t sent = 0;
    while (sent < message.size()) {
        // send may take only part of the message, hence the loop. MSG_NOSIGNAL turns a vanished
        // receiver into an error instead of a SIGPIPE that would end this process.
        ssize_t n = send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errnoText("sending to the running game");
            return SingleInstance::Outcome::Unanswered;
        }
        sent += std::size_t(n);
    }
    // The message has no length field: closing the writing half is what marks its end, and the
    // reading half stays open for the answer. Without this the receiver would wait until
    // kPeerSeconds ran out.
    shutdown(fd, SHUT_WR);
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, int(timeout * 1000));
    char answer = 0;
    if (ready <= 0 || recv(fd, &answer, 1, 0) != 1) {
        error = "the running game did not answer";
        return SingleInstance::Outcome::Unanswered;
    }
    return answer == kAccepted ? SingleInstance::Outcome::Forwarded
                               : SingleInstance::Outcome::Refused;
}

}  // namespace

std::string instanceDirectory(const std::string& name, std::string& error) {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/') {
        std::string why;
        if (privateFolder(xdg, why)) return xdg;
        log::error("links: not using $XDG_RUNTIME_DIR: " + why);
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp == '/' ? tmp : "/tmp";
    std::string dir = base + "/" + name + "-" + std::to_string(getuid());
    // An existing folder is normal after an earlier launch. In a shared /tmp someone else may have
    // made it, so privateFolder() decides in both cases.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        error = errnoText(dir);
        return {};
    }
    if (!privateFolder(dir, error)) return {};
    return dir;
}

bool isLink(const std::string& message, const std::string& scheme) {
    std::string prefix = scheme + "://";
    if (message.size() <= prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(message[i])) != prefix[i]) return false;
    // Unsigned, so that bytes from 0x80 up pass; as negative chars they would count as control
    // characters.
    for (unsigned char c : message)
        if (c <= 0x20 || c == 0x7f) return false;
    return true;
}

SingleInstance::Claim SingleInstance::claim(const InstanceOptions& options,
                                            const std::string& message) {
    // The outcome starts as Failed, so the early returns need only set the error.
    Claim result;
    if (message.size() > kMaxMessage) {
        result.error = "the link is longer than " + std::to_string(kMaxMessage) + " bytes";
        return result;
    }
    std::string dir = options.directory;
    if (dir.empty()) {
        dir = instanceDirectory(options.name, result.error);
        if (dir.empty()) return result;
    } else if (!privateFolder(dir, result.error)) {
        return result;
    }
    std::string socketPath = dir + "/" + options.name + ".sock";
    std::string lockPath = dir + "/" + options.name + ".lock";
    sockaddr_un addr;
    if (!address(socketPath, addr)) {
        result.error = socketPath + ": path too long for a socket";
        return result;
    }

    // Close-on-exec matters here: a child that inherited the descriptor would keep the lock alive
    // after this process ended.
    int lockFd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd < 0) {
        result.error = errnoText(lockPath);
        return result;
    }
    // The kernel drops the lock when its holder dies, so a crash cannot leave it taken.
    if (flock(lockFd, LOCK_EX | LOCK_NB) == 0) {
        // We hold the lock, so a socket file still there was left by an instance that died.
        struct stat st {};
        if (lstat(socketPath.c_str(), &st) == 0) {
            log::info("links: replacing a stale instance socket");
            // bind fails on a path that already exists, even when nobody listens there.
            unlink(socketPath.c_str());
        }
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            result.error = errnoText("socket");
            close(lockFd);
            return result;
        }
        mode_t old = umask(0177);  // the socket is born owner-only
        int bound = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        umask(old);
        if (bound != 0 || chmod(socketPath.c_str(), 0600) != 0 || listen(fd, 8) != 0) {
            // The error text is built first, because the clean-up calls below may change errno.
            result.error = errnoText(socketPath);
            close(fd);
            unlink(socketPath.c_str());
            close(lockFd);
            return result;
        }
        result.outcome = Outcome::Primary;
        // The object now owns both descriptors and closes them in its destructor.
        result.instance.reset(new SingleInstance(options, socketPath, fd, lockFd));
        return result;
    }
    close(lockFd);
    if (errno != EWOULDBLOCK) {
        result.error = errnoText(lockPath);
        return result;
    }

    // Another instance holds the lock; it may still be on its way to listening.
    double deadline = now() + options.forwardTimeoutSeconds;
    for (;;) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            result.error = errnoText("socket");
            return result;
        }
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            // Connecting late still leaves time for an answer: with 0.05 s to the deadline,
            // forward() waits 0.1 s.
            result.outcome = forward(fd, message, std::max(0.1, deadline - now()), result.error);
            close(fd);
            return result;
        }
        int err = errno;
        close(fd);
        // The lock is taken before bind and listen, so a missing path or a refused connection can
        // mean the first instance is still starting. Other errors end the wait at once.
        if ((err != ENOENT && err != ECONNREFUSED) || now() > deadline) {
            errno = err;
            result.outcome = Outcome::Unanswered;
            result.error = errnoText("connecting to the running game");
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

SingleInstance::SingleInstance(InstanceOptions options, std::string socketPath, int listenFd,
                               int lockFd)
    : options_(std::move(options)),
      socketPath_(std::move(socketPath)),
      listenFd_(listenFd),
      lockFd_(lockFd) {}

// Peers still open are closed unanswered. The socket path goes before the lock, since a new launch
// could bind the same path once the lock is free.
SingleInstance::~SingleInstance() {
    for (auto& p : peers_) close(p.fd);
    close(listenFd_);
    unlink(socketPath_.c_str());  // while the lock is still ours
    close(lockFd_);
}

void SingleInstance::run(Engine& engine) {
    double t = now();
    for (;;) {
        // Accepted sockets do not inherit the listener's non-blocking flag on Linux, so it is
        // asked for again.
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        if (!peerIsUs(fd)) {
            log::error("links: refused a connection from another user");
            close(fd);
        } else if (peers_.size() >= kMaxPeers) {
            log::error("links: too many launches at once; one was turned away");
            close(fd);
        } else {
            peers_.push_back({fd, t, {}});
        }
    }

    // The index moves on only when the peer stays; after an erase the next peer has slid into slot
    // i.
    for (std::size_t i = 0; i < peers_.size();) {
        Peer& p = peers_[i];
        bool done = false;
        char buf[1024];
        for (;;) {
            ssize_t n = recv(p.fd, buf, sizeof buf, 0);
            if (n > 0) {
                p.data.append(buf, std::size_t(n));
                if (p.data.size() > kMaxMessage) {
                    log::error("links: ignored a message longer than " +
                               std::to_string(kMaxMessage) + " bytes");
                    send(p.fd, &kIgnored, 1, MSG_NOSIGNAL);
                    done = true;
                    break;
                }
                continue;
            }
            if (n == 0) {
                finish(engine, p);
                done = true;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                done = true;
            } else if (t - p.since > kPeerSeconds) {
                log::error("links: dropped a launch that did not finish its message");
                done = true;
            }
            break;
        }
        if (done) {
            close(p.fd);
            peers_.erase(peers_.begin() + std::ptrdiff_t(i));
        } else {
            ++i;
        }
    }

    if (!pending_.empty() && (!gate_ || gate_())) {
        std::string link = std::move(pending_);
        // Emptied before the call, so hasPendingLink() is already false while the application
        // handles the link.
        pending_.clear();
        engine.app().forwardLink(link);
    }
}

void SingleInstance::finish(Engine& engine, Peer& peer) {
    if (peer.data.empty()) {
        engine.app().requestRaise();
        send(peer.fd, &kAccepted, 1, MSG_NOSIGNAL);
        return;
    }
    if (!isLink(peer.data, options_.linkScheme)) {
        log::error("links: ignored a message that is not a " + options_.linkScheme + ":// link (" +
                   std::to_string(peer.data.size()) + " bytes)");
        send(peer.fd, &kIgnored, 1, MSG_NOSIGNAL);
        return;
    }
    // This only chooses the log line; run() asks the gate again before it delivers.
    if (gate_ && !gate_())
        log::info("links: a link arrived during a run; it waits for the run's end");
    if (!pending_.empty()) log::info("links: a newer link replaces one that was waiting");
    pending_ = std::move(peer.data);
    // Accepted means the link is held, not yet delivered.
    send(peer.fd, &kAccepted, 1, MSG_NOSIGNAL);
}

}  // namespace engine::posix
