#pragma once
// One running instance per user takes every link. The first instance listens on a Unix socket;
// later launches hand it their link (or ask it to come to the front) and end.
//
// Safety: the socket lives in $XDG_RUNTIME_DIR, or in a per-user folder of mode 0700 that is
// checked (a real folder, ours, closed to others) before use; the socket is mode 0600; each
// peer's uid is checked (SO_PEERCRED) on both ends; a message is at most kMaxMessage bytes;
// anything but a link of the configured scheme is ignored with a log line that does not repeat
// it (a link carries a sign-in token, so no link is ever logged either). A lock file held for
// the instance's life tells a live instance from a stale socket left by a crash.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine.h"

namespace engine::posix {

struct InstanceOptions {
    std::string name;        // "<name>.sock" and "<name>.lock"; fallback folder "<name>-<uid>"
    std::string directory;   // empty: instanceDirectory(name)
    std::string linkScheme;  // messages must be links "<linkScheme>://..."
    double forwardTimeoutSeconds = 3;  // a second launch waits this long for the answer
};

// $XDG_RUNTIME_DIR when it is set and safe, else $TMPDIR (or /tmp) "/<name>-<uid>", created with
// mode 0700. Empty (and `error` set) when no safe folder can be had.
std::string instanceDirectory(const std::string& name, std::string& error);

// Is `message` a link of `scheme`: "<scheme>://" then printable characters, no blanks.
bool isLink(const std::string& message, const std::string& scheme);

class SingleInstance : public System {
  public:
    static constexpr std::size_t kMaxMessage = 4096;

    enum class Outcome {
        Primary,     // this process is the first instance; the returned object listens
        Forwarded,   // the first instance took `message`; this process should end
        Refused,     // the first instance answered that `message` is not a link
        Unanswered,  // another instance holds the socket but did not take `message`
        Failed,      // no socket could be had (`error` says why); nothing else runs one
    };
    struct Claim {
        Outcome outcome = Outcome::Failed;
        std::unique_ptr<SingleInstance> instance;  // set for Primary
        std::string error;
    };
    // Becomes the first instance, or hands `message` (a link; empty: "come to the front") to the
    // one that is and waits for its answer.
    static Claim claim(const InstanceOptions& options, const std::string& message);

    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // A link is held back while this answers false (a run is going on) and delivered, the last
    // one only, once it answers true. Unset: always deliver.
    void setGate(std::function<bool()> mayDeliver) { gate_ = std::move(mayDeliver); }

    // Poll phase, main thread: accepts, reads, answers, and delivers through Application
    // (forwardLink for a link, requestRaise for an empty message). Never blocks.
    void run(Engine& engine) override;

    const std::string& socketPath() const { return socketPath_; }
    bool hasPendingLink() const { return !pending_.empty(); }

  private:
    SingleInstance(InstanceOptions options, std::string socketPath, int listenFd, int lockFd);
    struct Peer {
        int fd;
        double since;
        std::string data;
    };
    void finish(Engine& engine, Peer& peer);

    InstanceOptions options_;
    std::string socketPath_;
    int listenFd_;
    int lockFd_;
    std::vector<Peer> peers_;
    std::string pending_;
    std::function<bool()> gate_;
};

}  // namespace engine::posix
