#pragma once
// A list of parameterless handlers that a scene binds (an ad controller's events).
#include <functional>
#include <vector>

class AdEventList {
  public:
    void AddListener(std::function<void()> handler) { handlers_.push_back(std::move(handler)); }
    void RemoveAllListeners() { handlers_.clear(); }
    size_t listenerCount() const { return handlers_.size(); }
    // Handlers added while it runs wait for the next invoke.
    void Invoke() const {
        auto handlers = handlers_;
        for (auto& h : handlers)
            if (h) h();
    }

  private:
    std::vector<std::function<void()>> handlers_;
};
