/*
 * Reads, checks and writes the list of ad entries that the server keeps in a JSON file. One table
 * of attribute names and types drives the checking, so an accepted entry holds exactly those
 * attributes, with gaps filled by empty values. File content and built-in defaults go through the
 * same entry parser, and a problem surfaces as an AdsError that says where it was found.
 */
#include "server/ads.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace PelkoServer {
namespace {

using Json = nlohmann::ordered_json;

Json emptyValue(AttributeType type) {
    switch (type) {
        case AttributeType::String:
            return "";
        case AttributeType::Boolean:
            return false;
        case AttributeType::Int:
            return 0;
    }
    return nullptr;
}

// No conversion is attempted: 1.0 or "1" is refused for an integer, and so is 2147483648, one
// above the 32-bit maximum.
bool hasType(const Json& value, AttributeType type) {
    switch (type) {
        case AttributeType::String:
            return value.is_string();
        case AttributeType::Boolean:
            return value.is_boolean();
        case AttributeType::Int:
            return value.is_number_integer() && value.get<std::int64_t>() >= INT32_MIN &&
                   value.get<std::int64_t>() <= INT32_MAX;
    }
    return false;
}

const char* typeName(AttributeType type) {
    switch (type) {
        case AttributeType::String:
            return "a string";
        case AttributeType::Boolean:
            return "true or false";
        case AttributeType::Int:
            return "a 32-bit integer";
    }
    return "";
}

// The where text starts each error message, so that a bad entry can be found in a long file.
AdEntry parseEntry(const Json& item, const std::string& where) {
    if (!item.is_object()) throw AdsError(where + " is not an object");
    for (const auto& [key, value] : item.items()) {
        if (key != "id" && key != "attributes")
            throw AdsError(where + ": unknown key \"" + key + "\"");
    }
    AdEntry entry;
    // The contains test comes first because indexing a const object with an absent key is
    // undefined in this library. A missing id becomes null here and ends in the same error as one
    // of the wrong type.
    const Json& id = item.contains("id") ? item["id"] : Json();
    if (id.is_string()) {
        entry.id = id.get<std::string>();
    } else if (id.is_number_integer()) {
        // Ids are kept as text, so 7 and "7" give the same id.
        entry.id = std::to_string(id.get<std::int64_t>());
    } else {
        throw AdsError(where + ": \"id\" must be a string or an integer");
    }
    Json given = item.contains("attributes") ? item["attributes"] : Json::object();
    if (!given.is_object()) throw AdsError(where + ": \"attributes\" must be an object");
    // Unknown names are refused before anything is filled in; otherwise a misspelled attribute
    // would be dropped and its real name quietly given an empty value.
    for (const auto& [key, value] : given.items()) {
        bool known = false;
        for (const auto& field : adAttributeFields()) known = known || key == field.name;
        if (!known) throw AdsError(where + ": unknown attribute \"" + key + "\"");
    }
    entry.attributes = Json::object();
    // Walks the table and not the input, so entries come out with the same attributes whatever was
    // given. Only an absent attribute gets the empty value; one given as null fails the type
    // check.
    for (const auto& field : adAttributeFields()) {
        if (!given.contains(field.name)) {
            entry.attributes[field.name] = emptyValue(field.type);
            continue;
        }
        const Json& value = given[field.name];
        if (!hasType(value, field.type)) {
            throw AdsError(where + ": attribute \"" + field.name + "\" must be " +
                           typeName(field.type));
        }
        entry.attributes[field.name] = value;
    }
    return entry;
}

}  // namespace

// To accept a new attribute, add it here: the parser takes both its name and its type from this
// list. The list is built on first use and the reference stays valid afterwards.
const std::vector<AttributeField>& adAttributeFields() {
    using T = AttributeType;
    static const std::vector<AttributeField> fields = {
        {"type", T::String},
        {"name", T::String},
        {"text", T::String},
        {"ads_id", T::String},
        {"banner_id", T::String},
        {"inter_id", T::String},
        {"native_id", T::String},
        {"appOpen_id", T::String},
        {"reward_id", T::String},
        {"ads_txt_id", T::String},
        {"adShow_status", T::Boolean},
        {"banner_id_status", T::Boolean},
        {"inter_id_status", T::Boolean},
        {"native_id_status", T::Boolean},
        {"appOpen_id_status", T::Boolean},
        {"reward_id_status", T::Boolean},
        {"click", T::Int},
        {"url1", T::String},
        {"url2", T::String},
        {"url3", T::String},
        {"url4", T::String},
        {"url5", T::String},
        {"isNormalUpdate", T::Boolean},
        {"isForceUpdate", T::Boolean},
        {"appVersion", T::String},
        {"createdAt", T::String},
        {"updatedAt", T::String},
        {"publishedAt", T::String},
    };
    return fields;
}

AdsCatalogue AdsCatalogue::defaults() {
    // The ad network's published sample ids: they always serve test ads, never real ones.
    Json attributes = {
        {"type", "game"},
        {"name", "Pelka Bounce"},
        {"text", "Pelko Jump local test entry"},
        {"ads_id", "ca-app-pub-3940256099942544~3347511713"},
        {"banner_id", "ca-app-pub-3940256099942544/6300978111"},
        {"inter_id", "ca-app-pub-3940256099942544/1033173712"},
        {"native_id", "ca-app-pub-3940256099942544/2247696110"},
        {"appOpen_id", "ca-app-pub-3940256099942544/9257395921"},
        {"reward_id", "ca-app-pub-3940256099942544/5224354917"},
        {"ads_txt_id", "pub-3940256099942544"},
        {"adShow_status", true},
        {"banner_id_status", true},
        {"inter_id_status", true},
        {"native_id_status", true},
        {"appOpen_id_status", true},
        {"reward_id_status", true},
        {"click", 0},
        {"url1", ""},
        {"url2", ""},
        {"url3", ""},
        {"url4", ""},
        {"url5", ""},
        {"isNormalUpdate", false},
        {"isForceUpdate", false},
        {"appVersion", "1.0.0"},
        {"createdAt", "2026-01-01T00:00:00.000Z"},
        {"updatedAt", "2026-01-01T00:00:00.000Z"},
        {"publishedAt", "2026-01-01T00:00:00.000Z"},
    };
    AdsCatalogue catalogue;
    // Passing through parseEntry holds the defaults to the table as well: a name removed there but
    // left above would throw.
    catalogue.entries_.push_back(
        parseEntry(Json{{"id", "1"}, {"attributes", attributes}}, "default"));
    return catalogue;
}

AdsCatalogue AdsCatalogue::parse(const std::string& text, const std::string& where) {
    // The false argument turns off the library's exceptions; malformed text gives a discarded
    // value, which the next test reports as an AdsError.
    Json root = Json::parse(text, nullptr, false);
    if (root.is_discarded() || !root.is_object() || !root.contains("ads") ||
        !root["ads"].is_array()) {
        throw AdsError(where + ": expected a JSON object with an \"ads\" list");
    }
    AdsCatalogue catalogue;
    std::size_t index = 0;
    for (const Json& item : root["ads"]) {
        // The index counts from 0, so a fault in the second entry is reported at ads[1]. An empty
        // list is accepted and gives an empty catalogue.
        catalogue.entries_.push_back(
            parseEntry(item, where + ": ads[" + std::to_string(index++) + "]"));
    }
    return catalogue;
}

// A newly written file is read back through the same path as an existing one, so the caller gets
// what the file holds. The created flag is set only after the write check has passed.
AdsCatalogue AdsCatalogue::loadOrCreate(const std::string& path, bool& created) {
    created = false;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        auto parent = std::filesystem::path(path).parent_path();
        // An error here is not checked by itself; if the directory is still missing, the file
        // cannot be opened and the check after the write throws.
        if (!parent.empty()) std::filesystem::create_directories(parent, ec);
        std::ofstream out(path);
        out << defaults().toJson().dump(2) << "\n";
        if (!out) throw AdsError("cannot write the default ads file " + path);
        created = true;
    }
    // The output stream went out of scope with the block above, which flushed and closed it, so
    // the default text is there to be read.
    std::ifstream in(path);
    if (!in) throw AdsError("cannot read ads file " + path);
    std::stringstream text;
    text << in.rdbuf();
    // An empty file yields empty text, which is not valid JSON, and so ends in parse's error.
    return parse(text.str(), path);
}

Json AdsCatalogue::toJson() const {
    Json list = Json::array();
    for (const auto& entry : entries_) {
        list.push_back({{"id", entry.id}, {"attributes", entry.attributes}});
    }
    // The double braces matter: they make an object with the key "ads", the form parse expects,
    // where a single pair would become a two-element array.
    return {{"ads", list}};
}

}  // namespace PelkoServer
