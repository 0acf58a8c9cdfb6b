/*
 * Runs a small GraphQL subset against the ads catalogue. runGraphQL checks the JSON envelope,
 * Parser turns the query text into a tree of Field, and Executor walks that tree and builds the
 * data, with the schema expressed by the branches of its methods. Both stages report problems by
 * throwing QueryError, which runGraphQL turns into a 400 answer, so a query that fails midway
 * returns no partial data. The ordered JSON type keeps answer fields in the order in which they
 * were inserted.
 */
#include "server/graphql.h"

#include <cctype>
#include <optional>
#include <string_view>

namespace PelkoServer {
namespace {

using Json = nlohmann::ordered_json;

// Bounds the recursion between selectionSet and field, which happens before the schema is
// consulted. The schema itself needs four levels: the root, adsAds, data and attributes.
constexpr int kMaxDepth = 16;

struct QueryError {
    std::string message;
};

// One requested field. For "ads: adsAds { data { id } }" the responseKey is "ads" and the name
// "adsAds"; without an alias both are equal. Parsing refuses empty sets, so hasSelection implies
// that `selection` has entries.
struct Field {
    std::string responseKey;
    std::string name;
    bool hasSelection = false;
    std::vector<Field> selection;
};

// Reads names and braces; everything else the subset does not support ends the parse.
class Parser {
  public:
    explicit Parser(std::string_view text) : text_(text) {}

    // Accepts the shorthand that starts with a brace, or "query" with an optional name. The name
    // is checked for form and then dropped, since there is just one operation to run.
    std::vector<Field> document() {
        skipIgnored();
        if (peek() != '{') {
            std::string keyword = name("an operation");
            if (keyword == "mutation" || keyword == "subscription") {
                throw QueryError{"only queries are supported, not " + keyword + "s"};
            }
            if (keyword != "query") throw QueryError{"unexpected \"" + keyword + "\""};
            skipIgnored();
            // Anything but a brace or parenthesis has to be the operation's name, so a directive
            // here fails inside name() with its own message.
            if (peek() != '{' && peek() != '(') name("an operation name");
            skipIgnored();
            if (peek() == '(') throw QueryError{"variables are not supported"};
        }
        auto fields = selectionSet(1);
        skipIgnored();
        // Trailing blanks and comments were skipped above, so any remaining text is a second
        // operation or stray input.
        if (pos_ < text_.size()) throw QueryError{"only one operation per request is supported"};
        return fields;
    }

  private:
    // Returns a zero character at the end, which matches none of the syntax tests, so callers need
    // no separate length check.
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }

    // GraphQL treats commas like white space, hence "{ id, attributes }" and "{ id attributes }"
    // parse alike. A '#' comment runs to the end of its line, and a byte order mark is skipped as
    // well.
    void skipIgnored() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',') {
                ++pos_;
            } else if (c == '#') {
                while (pos_ < text_.size() && text_[pos_] != '\n' && text_[pos_] != '\r') ++pos_;
            } else if (text_.substr(pos_, 3) == "\xEF\xBB\xBF") {
                pos_ += 3;
            } else {
                return;
            }
        }
    }

    // `what` completes the error text "expected ...".
    std::string name(const char* what) {
        skipIgnored();
        std::size_t start = pos_;
        // The casts matter: isalpha and isalnum are undefined for negative char values, which
        // bytes above 127 can be.
        auto isStart = [](char c) {
            return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
        };
        auto isPart = [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
        };
        if (!isStart(peek())) throw QueryError{std::string("expected ") + what + unexpected()};
        while (isPart(peek())) ++pos_;
        return std::string(text_.substr(start, pos_ - start));
    }

    // Names the unsupported feature by its first character, so the client learns why a valid
    // GraphQL query was refused.
    std::string unexpected() const {
        if (pos_ >= text_.size()) return ", found the end of the query";
        char c = text_[pos_];
        if (c == '(') return "; arguments are not supported";
        if (c == '.') return "; fragments are not supported";
        if (c == '@') return "; directives are not supported";
        if (c == '$') return "; variables are not supported";
        return std::string(", found \"") + c + "\"";
    }

    std::vector<Field> selectionSet(int depth) {
        if (depth > kMaxDepth) throw QueryError{"the query is nested too deeply"};
        skipIgnored();
        if (peek() != '{') throw QueryError{std::string("expected \"{\"") + unexpected()};
        ++pos_;
        std::vector<Field> fields;
        // An unclosed set cannot loop forever: at the end of the text field() asks for a name, and
        // name() throws.
        for (;;) {
            skipIgnored();
            if (peek() == '}') {
                ++pos_;
                break;
            }
            fields.push_back(field(depth));
        }
        if (fields.empty()) throw QueryError{"a selection set must not be empty"};
        return fields;
    }

    Field field(int depth) {
        Field f;
        f.name = name("a field name");
        f.responseKey = f.name;
        skipIgnored();
        // The first name turns out to be an alias. It stays as responseKey and the name after the
        // colon becomes the field to look up.
        if (peek() == ':') {
            ++pos_;
            f.name = name("a field name after the alias");
            skipIgnored();
        }
        // After a field come its own selection, the end of the enclosing set or the next field's
        // name. Other characters, such as the '(' of arguments, are refused here.
        if (peek() == '{') {
            f.hasSelection = true;
            f.selection = selectionSet(depth + 1);
        } else if (peek() != '}' && !std::isalpha(static_cast<unsigned char>(peek())) &&
                   peek() != '_') {
            throw QueryError{std::string("unexpected character") + unexpected()};
        }
        return f;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// Checks the selection against the schema while producing the answer.
class Executor {
  public:
    explicit Executor(const AdsCatalogue& ads) : ads_(ads) {}

    Json query(const std::vector<Field>& fields) {
        Json out = Json::object();
        for (const auto& f : fields) {
            if (f.name == "__typename") {
                scalar(f, "String");
                out[f.responseKey] = "Query";
            } else if (f.name == "adsAds") {
                object(f, "AdsAds");
                out[f.responseKey] = adsAds(f.selection);
            } else {
                unknown(f, "Query");
            }
        }
        return out;
    }

  private:
    Json adsAds(const std::vector<Field>& fields) {
        Json out = Json::object();
        for (const auto& f : fields) {
            if (f.name == "__typename") {
                scalar(f, "String");
                out[f.responseKey] = "AdsAds";
            } else if (f.name == "data") {
                object(f, "AdData");
                Json list = Json::array();
                // The same selection is applied to each catalogue entry, in the catalogue's order.
                for (const auto& entry : ads_.entries()) list.push_back(adData(f.selection, entry));
                out[f.responseKey] = list;
            } else {
                unknown(f, "AdsAds");
            }
        }
        return out;
    }

    Json adData(const std::vector<Field>& fields, const AdEntry& entry) {
        Json out = Json::object();
        for (const auto& f : fields) {
            if (f.name == "__typename") {
                scalar(f, "String");
                out[f.responseKey] = "AdData";
            } else if (f.name == "id") {
                scalar(f, "ID");
                out[f.responseKey] = entry.id;
            } else if (f.name == "attributes") {
                object(f, "AdAttributes");
                out[f.responseKey] = attributes(f.selection, entry.attributes);
            } else {
                unknown(f, "AdData");
            }
        }
        return out;
    }

    Json attributes(const std::vector<Field>& fields, const Json& values) {
        Json out = Json::object();
        for (const auto& f : fields) {
            if (f.name == "__typename") {
                scalar(f, "String");
                out[f.responseKey] = "AdAttributes";
            } else if (values.contains(f.name)) {
                scalar(f, "a scalar");
                out[f.responseKey] = values[f.name];
            } else {
                unknown(f, "AdAttributes");
            }
        }
        return out;
    }

    // scalar() and object() are counterparts: a leaf must come without braces, an object type with
    // them.
    static void scalar(const Field& f, const std::string& type) {
        if (f.hasSelection) {
            throw QueryError{"Field \"" + f.name + "\" must not have a selection since type \"" +
                             type + "\" has no subfields."};
        }
    }

    static void object(const Field& f, const std::string& type) {
        if (!f.hasSelection) {
            throw QueryError{"Field \"" + f.name + "\" of type \"" + type +
                             "\" must have a selection of subfields."};
        }
    }

    [[noreturn]] static void unknown(const Field& f, const std::string& type) {
        throw QueryError{"Cannot query field \"" + f.name + "\" on type \"" + type + "\"."};
    }

    const AdsCatalogue& ads_;
};

GraphQLAnswer failure(const std::string& message) {
    return {400, Json{{"errors", Json::array({Json{{"message", message}}})}}};
}

}  // namespace

GraphQLAnswer runGraphQL(const std::string& requestBody, const AdsCatalogue& ads) {
    // Parsing without exceptions yields a discarded value for bad JSON, which is answered like the
    // other envelope errors.
    Json request = Json::parse(requestBody, nullptr, false);
    if (request.is_discarded()) return failure("the body is not valid JSON");
    if (!request.is_object()) return failure("the body must be a JSON object");
    if (!request.contains("query") || !request["query"].is_string()) {
        return failure("the body needs a \"query\" string");
    }
    // Clients may send null or an object such as {}. The contents are not read, since the parser
    // refuses queries that declare or use variables.
    if (request.contains("variables") && !request["variables"].is_null() &&
        !request["variables"].is_object()) {
        return failure("\"variables\" must be an object");
    }
    if (request.contains("operationName") && !request["operationName"].is_null() &&
        !request["operationName"].is_string()) {
        return failure("\"operationName\" must be a string");
    }
    try {
        // Parser only views the string inside `request`, which lives until the function returns.
        // The fields own copies of their names, so they outlast the temporary parser.
        auto fields = Parser(request["query"].get_ref<const std::string&>()).document();
        return {200, Json{{"data", Executor(ads).query(fields)}}};
    } catch (const QueryError& e) {
        return failure(e.message);
    }
}

}  // namespace PelkoServer
