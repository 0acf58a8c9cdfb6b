#pragma once
// Persistent key-value store of integers, floats and texts. A missing key reads as 0 or the
// empty text. Every write is durable when the call returns (no explicit save needed); save()
// exists for callers that want to say so.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine {

class Settings {
  public:
    using Value = std::variant<int32_t, float, std::string>;
    virtual ~Settings() = default;

    virtual int32_t getInt(std::string_view key, int32_t fallback = 0) const = 0;
    virtual float getFloat(std::string_view key, float fallback = 0) const = 0;
    virtual std::string getString(std::string_view key, std::string_view fallback = {}) const = 0;
    virtual void setInt(std::string_view key, int32_t value) = 0;
    virtual void setFloat(std::string_view key, float value) = 0;
    virtual void setString(std::string_view key, std::string_view value) = 0;
    virtual bool hasKey(std::string_view key) const = 0;
    virtual void deleteKey(std::string_view key) = 0;
    virtual void deleteAll() = 0;
    virtual void save() = 0;
    // Every key with its value, sorted by key.
    virtual std::vector<std::pair<std::string, Value>> entries() const = 0;
};

// The values of a store held in memory, sorted by key; reads never leave it. A persistent
// backend derives from it and writes each change through the hooks, which run after the
// value in memory has changed. A value stored with another type reads as the fallback.
class CachedSettings : public Settings {
  public:
    int32_t getInt(std::string_view key, int32_t fallback = 0) const override {
        return get<int32_t>(key, fallback);
    }
    float getFloat(std::string_view key, float fallback = 0) const override {
        return get<float>(key, fallback);
    }
    std::string getString(std::string_view key, std::string_view fallback = {}) const override {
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
        auto it = values_.find(key);
        if (it == values_.end()) return;
        values_.erase(it);
        removed(key);
    }
    void deleteAll() override {
        values_.clear();
        removedAll();
    }
    void save() override {}
    std::vector<std::pair<std::string, Value>> entries() const override {
        return {values_.begin(), values_.end()};
    }

  protected:
    virtual void stored(std::string_view, const Value&) {}
    virtual void removed(std::string_view) {}
    virtual void removedAll() {}

    std::map<std::string, Value, std::less<>> values_;

  private:
    template <class T>
    T get(std::string_view key, T fallback) const {
        auto it = values_.find(key);
        if (it == values_.end()) return fallback;
        if (auto* v = std::get_if<T>(&it->second)) return *v;
        return fallback;
    }
    void put(std::string_view key, Value v) {
        auto it = values_.find(key);
        if (it == values_.end()) it = values_.emplace(std::string(key), Value{}).first;
        it->second = std::move(v);
        stored(key, it->second);
    }
};

// A store that lives in memory only: for tests, and for a run that keeps nothing. A
// persistent backend is in platform/sqlite/.
std::unique_ptr<Settings> makeMemorySettings();

}  // namespace engine
