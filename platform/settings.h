#pragma once
// Persistent key-value store of integers, floats and texts. A missing key reads as 0 or the
// empty text. Every write is durable when the call returns (no explicit save needed); save()
// exists for callers that want to say so.
#include <cstdint>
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

// A store that lives in memory only: for tests, and for a run that keeps nothing. A
// persistent backend is in platform/sqlite/.
std::unique_ptr<Settings> makeMemorySettings();

}  // namespace engine
