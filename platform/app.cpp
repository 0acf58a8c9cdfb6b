/*
 * Holds the links, quit flag and raise flag of the running application, starts the desktop's URL
 * handler and works out the data folder. A forwarded link is stored before the listeners run, so
 * absoluteURL already gives the new one inside a callback. openURL hands over to the replaceable
 * opener if one is set and spawns xdg-open otherwise.
 */
#include "platform/app.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/log.h"

extern char** environ;

namespace engine {

void Application::forwardLink(const std::string& url) {
    url_ = url;
    auto listeners = listeners_;  // a listener may remove itself
    // Walking the copy also means that a listener removed by an earlier one still gets this link.
    for (auto& [id, l] : listeners) l(url);
}

int Application::addLinkListener(LinkListener l) {
    listeners_.emplace_back(nextId_, std::move(l));
    return nextId_++;
}

void Application::removeLinkListener(int id) {
    std::erase_if(listeners_, [id](auto& p) { return p.first == id; });
}

void Application::openURL(std::string_view url) {
    std::string u(url);
    if (opener_)
        opener_(u);
    else
        openWithDesktop(u);
}

bool Application::openWithDesktop(const std::string& url) {
    // "--" would be taken as the URL by xdg-open; a URL starting with "-" is refused instead.
    if (url.empty() || url.front() == '-') {
        log::error("openURL: refusing to open \"" + url + "\"");
        return false;
    }
    char prog[] = "xdg-open";
    std::string arg = url;
    char* argv[] = {prog, arg.data(), nullptr};
    pid_t pid;
    // posix_spawnp returns the error number itself, hence strerror(rc) and not errno.
    int rc = posix_spawnp(&pid, prog, nullptr, nullptr, argv, environ);
    if (rc != 0) {
        log::error(std::string("openURL: cannot start xdg-open: ") + std::strerror(rc));
        return false;
    }
    // Reap without blocking the frame: xdg-open ends quickly and a later call collects it.
    static std::vector<pid_t> children;
    children.push_back(pid);
    // With WNOHANG, waitpid gives 0 while the child runs; its pid (reaped) or -1 (error) drops the
    // entry.
    std::erase_if(children, [](pid_t p) { return waitpid(p, nullptr, WNOHANG) != 0; });
    return true;
}

std::string userDataDirectory(std::string_view folder) {
    namespace fs = std::filesystem;
    // A variable that is set but empty counts as unset.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x)
        return (fs::path(x) / folder).string();
    if (const char* h = std::getenv("HOME"); h && *h)
        return (fs::path(h) / ".local/share" / folder).string();
    return std::string(folder) + "-data";
}

}  // namespace engine
