/*
 * Wraps a settings store that it owns, so code under test uses it like any other store while a
 * test inspects the sequence of changes. The log and the stored values are separate: one tells
 * what was written and when, the other what holds now.
 */
#pragma once
// A settings store that keeps a log of every write, in order, on top of a real store.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/settings.h"

namespace harness {

class RecordingSettings : public engine::Settings {
  public:
    explicit RecordingSettings(std::unique_ptr<engine::Settings> store)
        : store_(std::move(store)) {}

    struct Write {
        std::string key;
        // Has no meaning when erased is true.
        Value value;
        bool erased = false;
    };
    // Refers to the live log, so later writes show up in it and clearLog() empties it.
    const std::vector<Write>& writes() const { return writes_; }
    // Writes of `key`, in order.
    std::vector<Value> writesOf(std::string_view key) const;
    // Forgets the history but keeps the stored values, which lets a test look at the writes of one
    // step.
    void clearLog() { writes_.clear(); }

    int32_t getInt(std::string_view key, int32_t fallback = 0) const override;
    float getFloat(std::string_view key, float fallback = 0) const override;
    std::string getString(std::string_view key, std::string_view fallback = {}) const override;
    void setInt(std::string_view key, int32_t value) override;
    void setFloat(std::string_view key, float value) override;
    void setString(std::string_view key, std::string_view value) override;
    bool hasKey(std::string_view key) const override;
    void deleteKey(std::string_view key) override;
    void deleteAll() override;
    void save() override;
    std::vector<std::pair<std::string, Value>> entries() const override;

  private:
    std::unique_ptr<engine::Settings> store_;
    std::vector<Write> writes_;
};

}  // namespace harness
