#include "platform/settings.h"

#include <map>

namespace engine {
namespace {

class MemorySettings final : public Settings {
  public:
    int32_t getInt(std::string_view key, int32_t fallback) const override {
        return get<int32_t>(key, fallback);
    }
    float getFloat(std::string_view key, float fallback) const override {
        return get<float>(key, fallback);
    }
    std::string getString(std::string_view key, std::string_view fallback) const override {
        auto it = values_.find(key);
        if (it == values_.end()) return std::string(fallback);
        if (auto* v = std::get_if<std::string>(&it->second)) return *v;
        return std::string(fallback);
    }
    void setInt(std::string_view key, int32_t v) override { put(key, v); }
    void setFloat(std::string_view key, float v) override { put(key, v); }
    void setString(std::string_view key, std::string_view v) override { put(key, std::string(v)); }
    bool hasKey(std::string_view key) const override { return values_.find(key) != values_.end(); }
    void deleteKey(std::string_view key) override {
        if (auto it = values_.find(key); it != values_.end()) values_.erase(it);
    }
    void deleteAll() override { values_.clear(); }
    void save() override {}
    std::vector<std::pair<std::string, Value>> entries() const override {
        return {values_.begin(), values_.end()};
    }

  private:
    // A value stored with another type reads as the fallback, as in the persistent store.
    template <class T>
    T get(std::string_view key, T fallback) const {
        auto it = values_.find(key);
        if (it == values_.end()) return fallback;
        if (auto* v = std::get_if<T>(&it->second)) return *v;
        return fallback;
    }
    void put(std::string_view key, Value v) {
        if (auto it = values_.find(key); it != values_.end())
            it->second = std::move(v);
        else
            values_.emplace(std::string(key), std::move(v));
    }

    std::map<std::string, Value, std::less<>> values_;
};

}  // namespace

std::unique_ptr<Settings> makeMemorySettings() {
    return std::make_unique<MemorySettings>();
}

}  // namespace engine
