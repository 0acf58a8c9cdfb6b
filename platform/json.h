#pragma once
// JSON: document trees and a record mapping, both on nlohmann-json.
//
// Record mapping. A record lists its fields once, inside the struct:
//
//     struct UserModel {
//         int32_t id = 0;
//         std::string username;
//         PELKO_JSON_FIELDS(id, username)
//     };
//
// Reading (fromJson / fromTree): each JSON key equals a field name; a missing key (or a JSON
// null) keeps the field's initial value; keys the record does not declare are ignored. A value
// of the wrong JSON type, a fraction or an out-of-range number for an integer field, or a
// document that is not an object is a mapping failure: the call returns false with a one-line
// reason naming the place ("$.data.highscores[2].score: expected an integer, got a string").
// It never throws and never stores a converted or truncated value. The reason quotes no value
// of the input (only field names, indices and, inside maps, keys), so it is safe to log even
// when the document carries tokens.
//
// Supported field types: bool, integers (range-checked), float/double, std::string,
// std::optional<T> (null or missing: empty), std::vector<T>, std::map<std::string, T>, nested
// records, and Document (any subtree, kept as it is).
//
// Writing (toJson / toTree): every field, optional ones only when set.
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace engine::json {

using Document = nlohmann::json;

// Parses a whole document. On a syntax error returns nothing and, if `error` is given, sets it
// to the byte offset of the fault (not the bytes around it).
inline std::optional<Document> parse(std::string_view text, std::string* error = nullptr) {
    try {
        return Document::parse(text.begin(), text.end());
    } catch (const nlohmann::json::parse_error& e) {
        if (error) *error = "not valid JSON (at byte " + std::to_string(e.byte) + ")";
    } catch (const nlohmann::json::exception&) {
        if (error) *error = "not valid JSON";
    }
    return std::nullopt;
}

// Compact text; invalid UTF-8 in strings is replaced rather than thrown on.
inline std::string dump(const Document& doc) {
    return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace detail {

template <class T, class = void>
struct IsRecord : std::false_type {};
template <class T>
struct IsRecord<T, std::void_t<decltype(std::declval<T&>().jsonFields(
                       std::declval<void (*)(const char*, int&)>()))>> : std::true_type {};
// The probe above only checks that jsonFields is callable with some visitor.
template <class T>
constexpr bool isRecord = IsRecord<T>::value;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class T, class C, class A>
struct IsMap<std::map<std::string, T, C, A>> : std::true_type {};

inline const char* typeName(const Document& v) {
    switch (v.type()) {
        case Document::value_t::null:
            return "null";
        case Document::value_t::object:
            return "an object";
        case Document::value_t::array:
            return "an array";
        case Document::value_t::string:
            return "a string";
        case Document::value_t::boolean:
            return "a boolean";
        case Document::value_t::number_integer:
        case Document::value_t::number_unsigned:
            return "an integer";
        case Document::value_t::number_float:
            return "a number";
        default:
            return "an unsupported value";
    }
}

// One step of the path to the value being read: a field, a list index or a map key.
struct Step {
    const char* field = nullptr;
    size_t index = 0;
    const std::string* key = nullptr;
};

// Carries the path of the value being read; its text is built only when a failure is reported.
struct Reader {
    std::string* error;
    std::vector<Step> path;

    explicit Reader(std::string* e) : error(e) { path.reserve(16); }

    bool fail(const std::string& what) {
        if (error) {
            std::string where = "$";
            for (auto& p : path) {
                if (p.field)
                    where += std::string(".") + p.field;
                else if (p.key)
                    where += "." + *p.key;
                else
                    where += "[" + std::to_string(p.index) + "]";
            }
            *error = where + ": " + what;
        }
        return false;
    }
    bool expected(const char* what, const Document& got) {
        return fail(std::string("expected ") + what + ", got " + typeName(got));
    }

    template <class T>
    bool read(const Document& v, T& out) {
        if constexpr (std::is_same_v<T, Document>) {
            out = v;
            return true;
        } else if constexpr (std::is_same_v<T, bool>) {
            if (!v.is_boolean()) return expected("a boolean", v);
            out = v.get<bool>();
            return true;
        } else if constexpr (std::is_integral_v<T>) {
            return readInteger(v, out);
        } else if constexpr (std::is_floating_point_v<T>) {
            if (!v.is_number()) return expected("a number", v);
            double d = v.get<double>();
            if (std::is_same_v<T, float> && std::isfinite(d) &&
                std::fabs(d) > std::numeric_limits<float>::max())
                return fail("number out of range");
            out = static_cast<T>(d);
            return true;
        } else if constexpr (std::is_same_v<T, std::string>) {
            if (!v.is_string()) return expected("a string", v);
            out = v.get_ref<const std::string&>();
            return true;
        } else if constexpr (IsOptional<T>::value) {
            if (v.is_null()) {
                out.reset();
                return true;
            }
            typename T::value_type inner{};
            if (!read(v, inner)) return false;
            out = std::move(inner);
            return true;
        } else if constexpr (IsVector<T>::value) {
            if (!v.is_array()) return expected("an array", v);
            T list;
            list.reserve(v.size());
            for (size_t i = 0; i < v.size(); ++i) {
                path.push_back({nullptr, i, nullptr});
                typename T::value_type item{};
                if (!readNullable(v[i], item)) return false;
                path.pop_back();
                list.push_back(std::move(item));
            }
            out = std::move(list);
            return true;
        } else if constexpr (IsMap<T>::value) {
            if (!v.is_object()) return expected("an object", v);
            T map;
            for (auto it = v.begin(); it != v.end(); ++it) {
                path.push_back({nullptr, 0, &it.key()});
                typename T::mapped_type item{};
                if (!readNullable(it.value(), item)) return false;
                path.pop_back();
                map.emplace(it.key(), std::move(item));
            }
            out = std::move(map);
            return true;
        } else if constexpr (isRecord<T>) {
            if (!v.is_object()) return expected("an object", v);
            bool ok = true;
            out.jsonFields([&](const char* name, auto& field) {
                if (!ok) return;
                auto it = v.find(name);
                if (it == v.end() || it->is_null()) return;
                path.push_back({name, 0, nullptr});
                ok = read(*it, field);
                if (ok) path.pop_back();
            });
            return ok;
        } else {
            static_assert(sizeof(T) == 0, "type has no JSON mapping");
            return false;
        }
    }

    // A null list element or map value keeps the element's initial value, as for fields.
    template <class T>
    bool readNullable(const Document& v, T& out) {
        if (v.is_null() && !std::is_same_v<T, Document>) return true;
        return read(v, out);
    }

    template <class T>
    bool readInteger(const Document& v, T& out) {
        using L = std::numeric_limits<T>;
        if (v.is_number_unsigned()) {
            auto u = v.get<uint64_t>();
            if (u > static_cast<uint64_t>(L::max())) return fail("integer out of range");
            out = static_cast<T>(u);
            return true;
        }
        if (v.is_number_integer()) {
            auto s = v.get<int64_t>();
            if ((L::is_signed && s < static_cast<int64_t>(L::min())) || (!L::is_signed && s < 0) ||
                (s > 0 && static_cast<uint64_t>(s) > static_cast<uint64_t>(L::max())))
                return fail("integer out of range");
            out = static_cast<T>(s);
            return true;
        }
        if (v.is_number_float()) {
            // Writers that emit 5.0 for 5 are accepted; 5.5 is not an integer.
            double d = v.get<double>();
            if (!std::isfinite(d) || std::trunc(d) != d) return expected("an integer", v);
            if (d < static_cast<double>(L::min()) || d >= static_cast<double>(L::max()) + 1.0)
                return fail("integer out of range");
            out = static_cast<T>(d);
            return true;
        }
        return expected("an integer", v);
    }
};

template <class T>
Document write(const T& value) {
    if constexpr (std::is_same_v<T, Document>) {
        return value;
    } else if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, std::string>) {
        return Document(value);
    } else if constexpr (IsOptional<T>::value) {
        return value ? write(*value) : Document(nullptr);
    } else if constexpr (IsVector<T>::value) {
        Document a = Document::array();
        for (auto& item : value) a.push_back(write(item));
        return a;
    } else if constexpr (IsMap<T>::value) {
        Document o = Document::object();
        for (auto& [k, item] : value) o[k] = write(item);
        return o;
    } else if constexpr (isRecord<T>) {
        Document o = Document::object();
        const_cast<T&>(value).jsonFields([&](const char* name, auto& field) {
            using F = std::decay_t<decltype(field)>;
            if constexpr (IsOptional<F>::value) {
                if (!field) return;
            }
            o[name] = write(field);
        });
        return o;
    } else {
        static_assert(sizeof(T) == 0, "type has no JSON mapping");
        return {};
    }
}

}  // namespace detail

// Maps a tree onto `out`. On failure `out` may hold some fields already read: map into a
// fresh record and use it only when this returns true.
template <class T>
bool fromTree(const Document& doc, T& out, std::string* error = nullptr) {
    detail::Reader r(error);
    return r.read(doc, out);
}

// Parses `text` and maps it onto `out` (see fromTree).
template <class T>
bool fromJson(std::string_view text, T& out, std::string* error = nullptr) {
    auto doc = parse(text, error);
    return doc && fromTree(*doc, out, error);
}

template <class T>
Document toTree(const T& record) {
    return detail::write(record);
}

template <class T>
std::string toJson(const T& record) {
    return dump(toTree(record));
}

}  // namespace engine::json

// PELKO_JSON_FIELDS(a, b, ...): declares the record's fields for the mapping, up to 24.
#define PELKO_JSON_DETAIL_EXPAND(x) x
#define PELKO_JSON_DETAIL_F(v, f) v(#f, f);
#define PELKO_JSON_DETAIL_1(v, a) PELKO_JSON_DETAIL_F(v, a)
#define PELKO_JSON_DETAIL_2(v, a, ...) \
    PELKO_JSON_DETAIL_F(v, a) PELKO_JSON_DETAIL_EXPAND(PELKO_JSON_DETAIL_1(v, __VA_ARGS__))
#define PELKO_JSON_DETAIL_3(v, a, ...) \
    PELKO_JSON_DETAIL_F(v, a) PELKO_JSON_DETAIL_EXPAND(PELKO_JSON_DETAIL_2(v, __VA_ARGS__))
#define PELKO_JSON_DETAIL_4(v, a, ...) \
    PELKO_JSON_DETAIL_F(v, a) PELKO_JSON_DETAIL_EXPAND(PELKO_JSON_DETAIL_3(v, __VA_ARGS__))
#define PELKO_JSON_DETAIL_5(v, a, ...) \
    PELKO_JSON_DETAIL_F(v, a) PELKO_JSON_DETAIL_EXPAND(PELKO_JSON_DETAIL_4(v, __VA_ARGS__))
#define PELKO_JSON_DETAIL_6(v, a, ...) \
    PELKO_JSON_DETAIL_F(v, a) PELKO_JSON_DETAIL_EXPAND(PELKO_JSON_DETAIL_5(v, __VA_ARGS__))
#define PELKO_JSON_DETAIL_7(v, a, ...) \
    PELKO_JSON_DETAIL_F(v, a) PELKO_JSON_DETAIL_EXPAND(PELKO_JSON_DETAIL_6(v, __VA_ARGS__))
#define PELKO_JSON_DETAIL_8(v, a, ...) \
    PELKO_JSON_DETAIL_F(v, a) PELKO_JSON_DETAIL_EXPAND(PELKO_JSON_DETAIL_7(v, __VA_ARGS__))
#define PELKO_JSON_DETAIL_9(v, a, ...) \
    PELKO_JSON_DETAIL_F(v, a) PELKO_JSON_DETAIL_EXPAND(PELKO_JSON_DETAIL_8(v, __VA_ARGS__))
#define PELKO_JSON_DETAIL_10(v, a, ...) \
    PELKO_JSON_DETAIL_F(v, a) PELKO_JSON_DETAIL_EXPAND(PELKO_JSON_DETAIL_9(v, __VA_ARGS__))
#define PELKO_JSON_DETAIL_11(v, a, ...) \
    PELKO_JSON_DETAIL_F(v, a) PELKO_JSON_DETAIL_EXPAND(PELKO_JSON_DETAIL_10(v, __VA_ARGS__))
#define PELKO_JSON_DETAIL_12(v, a, ...) \
    PELKO_JSON_DETAIL_F(v, a) PELKO_JSON_DETAIL_EXPAND(PELKO_JSON_DETAIL_11(v, __VA_ARGS__))
#define PELKO_JSON_DETAIL_13(v, a, ...) \
    PELKO_JSON_DETAIL_F(v, a) PELKO_JSON_DETAIL_EXPAND(PELKO_JSON_DETAIL_12(v, __VA_ARGS__))
#define PELKO_JSON_DETAIL_14(v, a, ...) \
    PELKO_JSON_DETAIL_F(v, a) PELKO_JSON_DETAIL_EXPAND(PELKO_JSON_DETAIL_13(v, __VA_ARGS__))
#define PELKO_JSON_DETAIL_15(v, a, ...) \
    PELKO_JSON_DETAIL_F(v, a) PELKO_JSON_DETAIL_EXPAND(PELKO_JSON_DETAIL_14(v, __VA_ARGS__))
#define PELKO_JSON_DETAIL_16(v, a, ...) \
    PELKO_JSON_DETAIL_F(v, a) PELKO_JSON_DETAIL_EXPAND(PELKO_JSON_DETAIL_15(v, __VA_ARGS__))
#define PELKO_JSON_DETAIL_17(v, a, ...) \
    PELKO_JSON_DETAIL_F(v, a) PELKO_JSON_DETAIL_EXPAND(PELKO_JSON_DETAIL_16(v, __VA_ARGS__))
#define PELKO_JSON_DETAIL_18(v, a, ...) \
    PELKO_JSON_DETAIL_F(v, a) PELKO_JSON_DETAIL_EXPAND(PELKO_JSON_DETAIL_17(v, __VA_ARGS__))
#define PELKO_JSON_DETAIL_19(v, a, ...) \
    PELKO_JSON_DETAIL_F(v, a) PELKO_JSON_DETAIL_EXPAND(PELKO_JSON_DETAIL_18(v, __VA_ARGS__))
#define PELKO_JSON_DETAIL_20(v, a, ...) \
    PELKO_JSON_DETAIL_F(v, a) PELKO_JSON_DETAIL_EXPAND(PELKO_JSON_DETAIL_19(v, __VA_ARGS__))
#define PELKO_JSON_DETAIL_21(v, a, ...) \
    PELKO_JSON_DETAIL_F(v, a) PELKO_JSON_DETAIL_EXPAND(PELKO_JSON_DETAIL_20(v, __VA_ARGS__))
#define PELKO_JSON_DETAIL_22(v, a, ...) \
    PELKO_JSON_DETAIL_F(v, a) PELKO_JSON_DETAIL_EXPAND(PELKO_JSON_DETAIL_21(v, __VA_ARGS__))
#define PELKO_JSON_DETAIL_23(v, a, ...) \
    PELKO_JSON_DETAIL_F(v, a) PELKO_JSON_DETAIL_EXPAND(PELKO_JSON_DETAIL_22(v, __VA_ARGS__))
#define PELKO_JSON_DETAIL_24(v, a, ...) \
    PELKO_JSON_DETAIL_F(v, a) PELKO_JSON_DETAIL_EXPAND(PELKO_JSON_DETAIL_23(v, __VA_ARGS__))
#define PELKO_JSON_DETAIL_PICK(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, \
                               _16, _17, _18, _19, _20, _21, _22, _23, _24, NAME, ...)           \
    NAME
#define PELKO_JSON_DETAIL_EACH(v, ...)                                                          \
    PELKO_JSON_DETAIL_EXPAND(PELKO_JSON_DETAIL_PICK(                                            \
        __VA_ARGS__, PELKO_JSON_DETAIL_24, PELKO_JSON_DETAIL_23, PELKO_JSON_DETAIL_22,          \
        PELKO_JSON_DETAIL_21, PELKO_JSON_DETAIL_20, PELKO_JSON_DETAIL_19, PELKO_JSON_DETAIL_18, \
        PELKO_JSON_DETAIL_17, PELKO_JSON_DETAIL_16, PELKO_JSON_DETAIL_15, PELKO_JSON_DETAIL_14, \
        PELKO_JSON_DETAIL_13, PELKO_JSON_DETAIL_12, PELKO_JSON_DETAIL_11, PELKO_JSON_DETAIL_10, \
        PELKO_JSON_DETAIL_9, PELKO_JSON_DETAIL_8, PELKO_JSON_DETAIL_7, PELKO_JSON_DETAIL_6,     \
        PELKO_JSON_DETAIL_5, PELKO_JSON_DETAIL_4, PELKO_JSON_DETAIL_3, PELKO_JSON_DETAIL_2,     \
        PELKO_JSON_DETAIL_1)(v, __VA_ARGS__))

#define PELKO_JSON_FIELDS(...)                              \
    template <class PelkoJsonVisitor>                       \
    void jsonFields(PelkoJsonVisitor&& pelkoJsonVisit) {    \
        PELKO_JSON_DETAIL_EACH(pelkoJsonVisit, __VA_ARGS__) \
    }
