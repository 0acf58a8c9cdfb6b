/*
 * Passes calls on to a wrapped store and logs the ones that change something before forwarding
 * them. Reads, save() and entries() leave no trace in the log. Nothing is merged: setting the same
 * value twice gives two entries.
 */
#include "tests/harness/recording_settings.h"

namespace harness {

// Erasures are skipped, so set 1, delete, set 2 yields 1 and 2 with no sign of the deletion.
std::vector<engine::Settings::Value> RecordingSettings::writesOf(std::string_view key) const {
    std::vector<Value> out;
    for (auto& w : writes_)
        if (w.key == key && !w.erased) out.push_back(w.value);
    return out;
}

int32_t RecordingSettings::getInt(std::string_view key, int32_t fallback) const {
    return store_->getInt(key, fallback);
}
float RecordingSettings::getFloat(std::string_view key, float fallback) const {
    return store_->getFloat(key, fallback);
}
std::string RecordingSettings::getString(std::string_view key, std::string_view fallback) const {
    return store_->getString(key, fallback);
}
void RecordingSettings::setInt(std::string_view key, int32_t value) {
    writes_.push_back({std::string(key), value});
    store_->setInt(key, value);
}
void RecordingSettings::setFloat(std::string_view key, float value) {
    writes_.push_back({std::string(key), value});
    store_->setFloat(key, value);
}
void RecordingSettings::setString(std::string_view key, std::string_view value) {
    writes_.push_back({std::string(key), std::string(value)});
    store_->setString(key, value);
}
bool RecordingSettings::hasKey(std::string_view key) const {
    return store_->hasKey(key);
}
void RecordingSettings::deleteKey(std::string_view key) {
    // The 0 is filler; erased marks the entry as a removal.
    writes_.push_back({std::string(key), 0, true});
    store_->deleteKey(key);
}
void RecordingSettings::deleteAll() {
    // One entry with an empty key stands for the whole wipe; the removed keys are not listed.
    writes_.push_back({"", 0, true});
    store_->deleteAll();
}
void RecordingSettings::save() {
    store_->save();
}
std::vector<std::pair<std::string, engine::Settings::Value>> RecordingSettings::entries() const {
    return store_->entries();
}

}  // namespace harness
