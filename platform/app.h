#pragma once
// The application around the game: the link it was launched with (and links forwarded later),
// opening URLs in other programs, and quitting.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

class Application {
  public:
    // The link the application was launched with, or the last one forwarded; empty if none.
    const std::string& absoluteURL() const { return url_; }
    void setLaunchLink(std::string url) { url_ = std::move(url); }
    // A link arrived while running: updates absoluteURL and calls the listeners.
    void forwardLink(const std::string& url);
    using LinkListener = std::function<void(const std::string&)>;
    int addLinkListener(LinkListener l);
    void removeLinkListener(int id);

    // Opens the URL with the desktop's handler (xdg-open, given an argument vector: no
    // shell). Replaceable for tests and other platforms.
    void openURL(std::string_view url);
    using UrlOpener = std::function<void(const std::string&)>;
    void setUrlOpener(UrlOpener opener) { opener_ = std::move(opener); }

    // Another launch asked for this game to come to the front; the window backend takes it.
    void requestRaise() { raiseRequested_ = true; }
    bool takeRaiseRequest() { return std::exchange(raiseRequested_, false); }

    void quit() { quitRequested_ = true; }
    bool quitRequested() const { return quitRequested_; }

    // Spawns xdg-open; returns false (and logs) if it could not be started.
    static bool openWithDesktop(const std::string& url);

  private:
    std::string url_;
    std::vector<std::pair<int, LinkListener>> listeners_;
    int nextId_ = 1;
    UrlOpener opener_;
    bool quitRequested_ = false;
    bool raiseRequested_ = false;
};

// The data folder of an application named `folder`: $XDG_DATA_HOME/<folder>, else
// ~/.local/share/<folder>, else <folder>-data in the working directory.
std::string userDataDirectory(std::string_view folder);

}  // namespace engine
