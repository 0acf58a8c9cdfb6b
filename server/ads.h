// The ad configuration entries that the content service answers with, read from a JSON file:
//   {"ads": [{"id": "1", "attributes": {"name": "Pelka Bounce", "banner_id": "...", ...}}]}
// Attributes the file leaves out take "", false or 0; unknown ones are refused.
#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace PelkoServer {

class AdsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

enum class AttributeType { String, Boolean, Int };

struct AttributeField {
    const char* name;
    AttributeType type;
};

// The 28 attributes of an entry, in the order the game's query lists them.
const std::vector<AttributeField>& adAttributeFields();

struct AdEntry {
    std::string id;
    nlohmann::ordered_json attributes;  // every field of adAttributeFields(), typed
};

class AdsCatalogue {
  public:
    // One entry named "Pelka Bounce" with the ad network's public test unit ids, all enabled.
    static AdsCatalogue defaults();
    static AdsCatalogue parse(const std::string& text, const std::string& where);
    // Reads the file; when it does not exist, writes the defaults there first. Throws AdsError.
    static AdsCatalogue loadOrCreate(const std::string& path, bool& created);

    const std::vector<AdEntry>& entries() const { return entries_; }
    nlohmann::ordered_json toJson() const;

  private:
    std::vector<AdEntry> entries_;
};

}  // namespace PelkoServer
