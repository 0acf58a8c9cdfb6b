// The pattern documents are read into a JSON tree of this file's own (Node), not into the
// Document of platform/json.h, for two reasons the reading rule needs:
//  - a number keeps its source text, so that a float is parsed from that text straight to
//    single precision (through a double, a few values would round differently) and an
//    integer member written as 3.0 or 1e2 is told apart from 3 or 100;
//  - an object keeps every member name in document order, so that a key given twice is
//    reported as a fault instead of one of the two values silently winning.
// nlohmann's event parser still does the parsing; only the tree is ours.
#include "gameplay/patterns/pattern_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "gameplay/patterns/pattern_documents.h"
#include "platform/log.h"

namespace LevelPatterns {
namespace {

// These names open the text of each fault, so that a log line tells which document to repair.
constexpr const char* kBarrelDocument = "barrel patterns";
constexpr const char* kCoinDocument = "coin patterns";
// A coin zone holds at most this many coins; a bigger figure could never be placed.
constexpr int32_t kCoinZoneCapacity = 100;
// A broken document can yield a fault per value; the first ones are enough to repair it.
constexpr size_t kMaxErrors = 100;
// The documents are six levels deep; anything far deeper is not a pattern document.
constexpr size_t kMaxDepth = 32;

// A JSON value that keeps the text of numbers, so they can be parsed by the reading rule
// instead of through a double.
struct Node {
    enum class Kind { Null, Boolean, Number, String, Array, Object };
    Node() = default;
    explicit Node(Kind k) : kind(k) {}

    Kind kind = Kind::Null;
    std::string text;                     // a number's text or a string's value
    std::vector<std::string> keys;        // object member names, in document order
    std::vector<Node> items;              // array items, or object values parallel to keys
    std::vector<uint32_t> sorted;         // indices of keys in name order, for lookup
    std::vector<std::string> duplicates;  // object member names given more than once

    // A binary search over sorted, which end_object() fills; before that, and on a node that is
    // not an object, it finds nothing. For keys b, a the index list is 1, 0. The result points
    // into items and lasts only as long as this node.
    const Node* member(std::string_view key) const {
        auto it = std::lower_bound(sorted.begin(), sorted.end(), key,
                                   [&](uint32_t i, std::string_view k) { return keys[i] < k; });
        if (it == sorted.end() || keys[*it] != key) return nullptr;
        return &items[*it];
    }
};

// Builds a Node tree from nlohmann's event parser, which hands over the original text of
// every non-integer number.
class TreeBuilder {
  public:
    using json = nlohmann::json;

    // The parser calls these handlers in document order; returning true lets it go on, and false
    // stops it.
    bool null() { return add(Node{}); }
    bool boolean(bool) { return add(Node{Node::Kind::Boolean}); }
    // Whole numbers arrive already converted, so their text is rebuilt from the value. One too
    // large for 64 bits comes through number_float with its own digits, and is later reported as
    // out of range.
    bool number_integer(json::number_integer_t value) { return number(std::to_string(value)); }
    bool number_unsigned(json::number_unsigned_t value) { return number(std::to_string(value)); }
    bool number_float(json::number_float_t, const json::string_t& text) { return number(text); }
    bool string(json::string_t& value) {
        Node n{Node::Kind::String};
        n.text = std::move(value);
        return add(std::move(n));
    }
    bool binary(json::binary_t&) { return fail("binary values are not JSON text"); }
    bool start_object(std::size_t) { return open(Node::Kind::Object); }
    // The name waits in key_ until add() attaches it to the next value. If that value is an
    // object, add() takes the name on opening, before the inner names overwrite it.
    bool key(json::string_t& name) {
        key_ = std::move(name);
        return true;
    }
    // Builds the lookup index and the list of repeated names once all members are known. For keys
    // x, y, x the stable sort gives the indices 0, 2, 1: index 0 is followed by the same name, so
    // x goes into duplicates, and sorted ends as 2, 1, so a lookup of x finds the second value.
    bool end_object() {
        Node& n = *open_.back();
        n.sorted.resize(n.keys.size());
        for (uint32_t i = 0; i < n.sorted.size(); ++i) n.sorted[i] = i;
        // A later duplicate wins the lookup, as in most JSON readers; it is reported anyway.
        std::stable_sort(n.sorted.begin(), n.sorted.end(),
                         [&](uint32_t a, uint32_t b) { return n.keys[a] < n.keys[b]; });
        std::vector<uint32_t> unique;
        for (size_t i = 0; i < n.sorted.size(); ++i) {
            bool lastOfName =
                i + 1 == n.sorted.size() || n.keys[n.sorted[i + 1]] != n.keys[n.sorted[i]];
            // Equal names are neighbours after the sort, so comparing with the last recorded one
            // is enough to list a name once even if it occurs three or more times.
            if (!lastOfName && (n.duplicates.empty() || n.duplicates.back() != n.keys[n.sorted[i]]))
                n.duplicates.push_back(n.keys[n.sorted[i]]);
            if (lastOfName) unique.push_back(n.sorted[i]);
        }
        n.sorted = std::move(unique);
        open_.pop_back();
        return true;
    }
    bool start_array(std::size_t) { return open(Node::Kind::Array); }
    bool end_array() {
        open_.pop_back();
        return true;
    }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& ex) {
        std::string what = ex.what();
        // The library's messages begin with a bracketed exception name; the text after "] " is
        // what a reader of the log needs.
        if (auto cut = what.find("] "); cut != std::string::npos) what.erase(0, cut + 2);
        return fail("not valid JSON (at byte " + std::to_string(position) + "): " + what);
    }

    Node root;
    std::string error;

  private:
    // Keeps the first reason only, and its false result is what stops the parser.
    bool fail(std::string why) {
        if (error.empty()) error = std::move(why);
        return false;
    }
    bool number(std::string text) {
        Node n{Node::Kind::Number};
        n.text = std::move(text);
        return add(std::move(n));
    }
    bool open(Node::Kind kind) {
        // Checked before the node is added: 32 containers may be open at once, and the 33rd ends
        // the parse. This also bounds the depth of the tree, whose nodes are destroyed
        // recursively.
        if (open_.size() >= kMaxDepth) return fail("nested more than 32 levels deep");
        add(Node{kind});
        open_.push_back(last_);
        return true;
    }
    // Places a finished value or a container just being opened: as the root when nothing is open,
    // otherwise in the innermost open container. In an object the name and the value are pushed
    // together, which keeps keys and items parallel.
    bool add(Node n) {
        if (open_.empty()) {
            root = std::move(n);
            last_ = &root;
            return true;
        }
        Node& parent = *open_.back();
        if (parent.kind == Node::Kind::Object) parent.keys.push_back(std::move(key_));
        parent.items.push_back(std::move(n));
        // Stays valid while this node is open: its parent gains no items meanwhile.
        last_ = &parent.items.back();
        return true;
    }

    // The containers still open, outermost first. They are pointers into the tree itself, so a
    // parent must not gain an item while one of its children is on this stack.
    std::vector<Node*> open_;
    Node* last_ = nullptr;
    std::string key_;
};

// Gives the tree, or nothing with the reason in error; on success error is left untouched. Text
// after the root value also fails, since sax_parse is strict by default.
std::optional<Node> parseTree(std::string_view text, std::string& error) {
    TreeBuilder builder;
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const std::exception& e) {
        builder.error = std::string("not valid JSON: ") + e.what();
    }
    if (!ok) {
        error = builder.error.empty() ? std::string("not valid JSON") : builder.error;
        return std::nullopt;
    }
    return std::move(builder.root);
}

// Words for the "got ..." part of a fault. A number is shown by its source text, so 3.0 is
// reported as 3.0 and not as 3.
std::string describe(const Node& n) {
    switch (n.kind) {
        case Node::Kind::Null:
            return "null";
        case Node::Kind::Boolean:
            return "a boolean";
        case Node::Kind::Number:
            return n.text;
        case Node::Kind::String:
            return "a string";
        case Node::Kind::Array:
            return "an array";
        case Node::Kind::Object:
            return "an object";
    }
    return "an unknown value";
}

std::string inQuotes(std::string_view name) {
    return "\"" + std::string(name) + "\"";
}

// Member path inside a pattern, rendered "3"/"coins"/"2"/"difX".
using Path = std::vector<std::string>;

// Takes the path by value, so the caller's path stays as it was and can be extended again for the
// next member.
Path operator/(Path path, std::string name) {
    path.push_back(std::move(name));
    return path;
}

// An empty path, meaning the pattern or the list itself, gives an empty text, and
// PatternError::text() then leaves out the member part.
std::string render(const Path& path) {
    std::string out;
    for (const auto& p : path) {
        if (!out.empty()) out += '/';
        out += inQuotes(p);
    }
    return out;
}

// Collects the faults of one document, attributing them to the pattern being read.
class Faults {
  public:
    // Keeps a reference to the error list, which must outlive this object.
    Faults(const char* document, std::vector<PatternError>& out) : document_(document), out_(out) {}

    // Sets the place for the faults that follow. An index of -1 means the list as a whole.
    void at(std::string list, int32_t index) {
        list_ = std::move(list);
        index_ = index;
    }
    void add(const Path& member, std::string problem) {
        // Counts faults even past the limit. The readers compare count() before and after to
        // decide whether to keep a pattern; the size of the list would stop changing after the cap
        // and let faulty patterns through.
        ++count_;
        if (out_.size() < kMaxErrors) {
            out_.push_back({document_, list_, index_, render(member), std::move(problem)});
        } else if (out_.size() == kMaxErrors) {
            // Entry 101 is this closing note, after which the list stops growing and further
            // faults are only counted.
            out_.push_back({document_, "", -1, "", "further faults not listed"});
        }
    }
    size_t count() const { return count_; }

  private:
    const char* document_;
    std::vector<PatternError>& out_;
    std::string list_;
    int32_t index_ = -1;
    size_t count_ = 0;
};

// Reads members of objects by the reading rule, reporting each fault once.
class MemberReader {
  public:
    explicit MemberReader(Faults& faults) : faults_(faults) {}

    // The object at `path`, or nothing (reported) when it is missing or not an object.
    const Node* object(const Node* n, const Path& path, const char* what) {
        if (!n) {
            faults_.add(path, "missing");
            return nullptr;
        }
        if (n->kind != Node::Kind::Object) {
            faults_.add(path, std::string("must be ") + what + ", got " + describe(*n));
            return nullptr;
        }
        // Repeated names are reported but the object is still handed back, so that the faults of
        // its other members are found in the same pass.
        for (const auto& d : n->duplicates) faults_.add(path / d, "given more than once");
        return n;
    }

    // Nothing is returned both for a fault and for an absent optional member. With required false
    // only absence is silent: a value that is present but not a 32-bit integer is still reported.
    std::optional<int32_t> integer(const Node& obj, const Path& path, const char* name,
                                   bool required = true) {
        const Node* n = value(obj, path / name, required);
        if (!n) return std::nullopt;
        if (auto v = readInteger(n->text)) return v;
        faults_.add(path / name, integerProblem(n->text));
        return std::nullopt;
    }

    std::optional<float> real(const Node& obj, const Path& path, const char* name) {
        const Node* n = value(obj, path / name, true);
        if (!n) return std::nullopt;
        if (auto v = readFloat(n->text)) return v;
        faults_.add(path / name, "is " + n->text + ", outside the single-precision float range");
        return std::nullopt;
    }

    // Reads the numbered members "1" to `count` through `read`. Stops at the first missing one:
    // then `count` is larger than the members present, reported on the count's member.
    template <class Read>
    bool numbered(const Node& obj, const Path& path, const char* countName, int32_t count,
                  Read&& read) {
        // Members are looked up by their decimal names, starting at 1. A count of 3 with only "1"
        // and "2" present is reported as member "3" missing. Stopping there also keeps a huge
        // count from causing a fault for each absent number. Members numbered above count are not
        // looked at.
        bool ok = true;
        for (int32_t k = 1; k <= count; ++k) {
            std::string name = std::to_string(k);
            if (!obj.member(name)) {
                faults_.add(path / countName, "is " + std::to_string(count) +
                                                  ", larger than the members present: member " +
                                                  inQuotes(name) + " is missing");
                return false;
            }
            // read comes first in the expression so that it runs even after an earlier failure;
            // the other way round, the faults of later members would stay hidden.
            ok = read(name) && ok;
        }
        return ok;
    }

    Faults& faults() { return faults_; }

  private:
    // The last part of the path is the name looked up, so the path must not be empty. The result
    // is a Number node, whose text the caller then converts.
    const Node* value(const Node& obj, const Path& member, bool required) {
        const Node* n = obj.member(member.back());
        if (!n) {
            if (required) faults_.add(member, "missing");
            return nullptr;
        }
        if (n->kind != Node::Kind::Number) {
            faults_.add(member, "must be a number, got " + describe(*n));
            return nullptr;
        }
        return n;
    }

    // Called only after readInteger() has refused the text, so what is left to tell is why: 3.0
    // and 1e2 are not written as whole numbers, while 3000000000 is one that does not fit.
    static std::string integerProblem(const std::string& text) {
        if (text.find_first_of(".eE") != std::string::npos)
            return "must be a whole number (32-bit integer), got " + text;
        return "is " + text + ", outside the 32-bit integer range";
    }

    Faults& faults_;
};

bool atLeast(MemberReader& r, const Path& member, int32_t value, int32_t minimum) {
    if (value >= minimum) return true;
    r.faults().add(member,
                   "is " + std::to_string(value) + ", must be at least " + std::to_string(minimum));
    return false;
}

// The list member `name` of the document root, or nothing (reported) when it is unusable.
const Node* listOf(const Node& root, const char* name, const char* what, Faults& faults) {
    // Set before the first check, so that a missing or empty list is reported under its name,
    // without a pattern index.
    faults.at(name, -1);
    const Node* list = root.member(name);
    if (!list) {
        faults.add({}, "the list is missing");
        return nullptr;
    }
    if (list->kind != Node::Kind::Array) {
        faults.add({}, std::string("must be an array of ") + what + ", got " + describe(*list));
        return nullptr;
    }
    if (list->items.empty()) {
        faults.add({}, "the list is empty: patterns are drawn from it");
        return nullptr;
    }
    return list;
}

// The document's root object, or nothing (reported) when the text is not such an object.
std::optional<Node> documentRoot(std::string_view text, const char* members, Faults& faults) {
    std::string error;
    auto root = parseTree(text, error);
    if (!root) {
        // No list has been set yet, so the fault is shown against the document as a whole.
        faults.add({}, error);
        return std::nullopt;
    }
    if (root->kind != Node::Kind::Object) {
        faults.add(
            {}, std::string("must be a JSON object with ") + members + ", got " + describe(*root));
        return std::nullopt;
    }
    // Does not stop the reading: the last member of that name is used and the fault stays in the
    // result.
    for (const auto& d : root->duplicates) faults.add(Path{} / d, "given more than once");
    return root;
}

// Reads barrel entry k of a pattern. The members are all read before any result is tested, so one
// pass reports every bad member instead of the first one.
std::optional<BarrelEntry> readEntry(MemberReader& r, const Node& pattern, const std::string& k) {
    const Path at{k};
    const Node* e = r.object(pattern.member(k), at, "an object (a barrel entry)");
    if (!e) return std::nullopt;
    size_t before = r.faults().count();
    BarrelEntry entry;
    auto rotation = r.real(*e, at, "rotation");
    auto x = r.integer(*e, at, "x");
    auto difY = r.real(*e, at, "difY");
    auto barrelType = r.integer(*e, at, "barrelType");
    auto movType = r.integer(*e, at, "movType");
    // Optional: when it is absent, entry.ignore stays empty and no fault is added.
    entry.ignore = r.integer(*e, at, "ignore", false);
    // An entry without this member keeps entry.coins empty, whereas cantCoins 0 gives a coins
    // value that holds no coins. A caller can tell the two apart.
    if (const Node* c = e->member("coins")) {
        const Path coinsAt = at / "coins";
        if (const Node* coins = r.object(c, coinsAt, "an object (the coins of a barrel)")) {
            if (auto cant = r.integer(*coins, coinsAt, "cantCoins");
                cant && atLeast(r, coinsAt / "cantCoins", *cant, 0)) {
                BarrelEntryCoins out;
                out.cantCoins = *cant;
                // The result is not needed here: a coin that fails has added a fault, and the
                // count test below drops the entry. Coins are stored in the order of their
                // numbers, so member "1" is at index 0.
                r.numbered(*coins, coinsAt, "cantCoins", *cant, [&](const std::string& j) {
                    const Node* coin =
                        r.object(coins->member(j), coinsAt / j, "an object (a coin)");
                    if (!coin) return false;
                    auto difX = r.real(*coin, coinsAt / j, "difX");
                    auto difYc = r.real(*coin, coinsAt / j, "difY");
                    if (!difX || !difYc) return false;
                    out.coins.push_back({*difX, *difYc});
                    return true;
                });
                entry.coins = std::move(out);
            }
        }
    }
    // The count catches faults in ignore and in the coins, which leave no mark on the five
    // required values. The tests of those values guard the dereferences that follow.
    if (r.faults().count() != before || !rotation || !x || !difY || !barrelType || !movType)
        return std::nullopt;
    entry.rotation = *rotation;
    entry.x = *x;
    entry.difY = *difY;
    entry.barrelType = *barrelType;
    entry.movType = *movType;
    return entry;
}

std::optional<BarrelPattern> readBarrelPattern(MemberReader& r, const Node& item) {
    const Node* p = r.object(&item, {}, "an object (a barrel pattern)");
    if (!p) return std::nullopt;
    // Faults counted from here on make the pattern unusable, those of its entries included.
    size_t before = r.faults().count();
    auto cant = r.integer(*p, {}, "cantBarrels");
    // Without a usable count there is no telling how many entries to read, so the pattern is given
    // up at once.
    if (!cant || !atLeast(r, {"cantBarrels"}, *cant, 1)) return std::nullopt;
    BarrelPattern pattern;
    pattern.cantBarrels = *cant;
    r.numbered(*p, {}, "cantBarrels", *cant, [&](const std::string& k) {
        auto entry = readEntry(r, *p, k);
        if (entry) pattern.entries.push_back(std::move(*entry));
        return entry.has_value();
    });
    // With no new fault each numbered entry was stored, so entries holds exactly cantBarrels
    // items, with member "1" at index 0.
    if (r.faults().count() != before) return std::nullopt;
    return pattern;
}

// Reads one coin figure and checks its stated bounds against its coins. A figure whose topY, minX
// or maxX disagrees with its cells is reported and not returned.
std::optional<CoinPattern> readCoinPattern(MemberReader& r, const Node& item) {
    const Node* p = r.object(&item, {}, "an object (a coin pattern)");
    if (!p) return std::nullopt;
    size_t before = r.faults().count();
    CoinPattern pattern;
    auto cant = r.integer(*p, {}, "cantCoins");
    auto topY = r.integer(*p, {}, "topY");
    auto minX = r.integer(*p, {}, "minX");
    auto maxX = r.integer(*p, {}, "maxX");
    // Becomes true only when all of at least one coin were read. The bounds are compared only
    // then, since a partly read figure would give misleading extremes and an empty one has no
    // smallest element to dereference.
    bool coinsOk = false;
    if (cant && atLeast(r, {"cantCoins"}, *cant, 1)) {
        // Reported without leaving, so the coins themselves are still checked in this pass.
        if (*cant > kCoinZoneCapacity) {
            r.faults().add({"cantCoins"}, "is " + std::to_string(*cant) + ", more than the " +
                                              std::to_string(kCoinZoneCapacity) +
                                              " coins a coin zone can hold");
        }
        coinsOk = r.numbered(*p, {}, "cantCoins", *cant, [&](const std::string& c) {
            const Node* coin = r.object(p->member(c), {c}, "an object (a coin)");
            if (!coin) return false;
            auto xCant = r.integer(*coin, {c}, "xCant");
            auto yCant = r.integer(*coin, {c}, "yCant");
            if (!xCant || !yCant) return false;
            pattern.coins.push_back({*xCant, *yCant});
            return true;
        });
    }
    if (topY && *topY > 0)
        r.faults().add({"topY"}, "is " + std::to_string(*topY) + ", must be 0 or less");
    if (coinsOk) {
        auto agree = [&](const char* name, std::optional<int32_t> given, int32_t actual,
                         const char* what) {
            // A bound that could not be read has its own fault already and is not compared.
            if (given && *given != actual)
                r.faults().add({name}, "is " + std::to_string(*given) + ", but the " + what +
                                           " of the coins is " + std::to_string(actual));
        };
        const auto& coins = pattern.coins;
        auto byY = [](const CoinCell& a, const CoinCell& b) { return a.yCant < b.yCant; };
        auto byX = [](const CoinCell& a, const CoinCell& b) { return a.xCant < b.xCant; };
        // For coins with yCant 0, -2 and -1, topY has to be -2; with xCant 1, 3 and 2, minX has to
        // be 1 and maxX 3.
        agree("topY", topY, std::min_element(coins.begin(), coins.end(), byY)->yCant,
              "smallest \"yCant\"");
        agree("minX", minX, std::min_element(coins.begin(), coins.end(), byX)->xCant,
              "smallest \"xCant\"");
        agree("maxX", maxX, std::max_element(coins.begin(), coins.end(), byX)->xCant,
              "largest \"xCant\"");
    }
    if (r.faults().count() != before || !cant || !topY || !minX || !maxX) return std::nullopt;
    pattern.cantCoins = *cant;
    pattern.topY = *topY;
    pattern.minX = *minX;
    pattern.maxX = *maxX;
    return pattern;
}

}  // namespace

// The names are also the member names looked up in the combined document, so they have to match
// those joined in pattern_documents.cpp.
const char* listName(Difficulty difficulty) {
    switch (difficulty) {
        case Difficulty::Easy:
            return "easy";
        case Difficulty::Medium:
            return "medium";
        case Difficulty::Hard:
            return "hard";
    }
    return "easy";
}

// Easy leaves the switch and shares the final return with any value outside the enum, so a valid
// reference is returned in each case.
const std::vector<BarrelPattern>& BarrelPatternDocument::list(Difficulty difficulty) const {
    switch (difficulty) {
        case Difficulty::Medium:
            return medium;
        case Difficulty::Hard:
            return hard;
        case Difficulty::Easy:
            break;
    }
    return easy;
}

// Leaves out the parts that are not set. List easy, index 3 and member "2"/"x" with the problem
// missing give: barrel patterns: "easy"[3] member "2"/"x": missing. With no place at all, the
// problem follows the document's name directly.
std::string PatternError::text() const {
    std::string place;
    if (!list.empty()) place += " " + inQuotes(list);
    if (index >= 0) place += "[" + std::to_string(index) + "]";
    if (!member.empty()) place += " member " + member;
    return document + ":" + (place.empty() ? "" : place + ":") + " " + problem;
}

std::optional<int32_t> readInteger(std::string_view text) {
    int32_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    // The whole text must be consumed: for 3.0 the conversion stops at the point, so ptr is not
    // end and the text is refused. 2147483648 fails through ec, being one above the largest
    // int32_t.
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return value;
}

std::optional<float> readFloat(std::string_view text) {
    float value = 0.0f;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
    // from_chars also accepts words such as inf and nan, which the finite test turns away. A value
    // like 1e39 is too large for a float and fails through ec.
    if (ec != std::errc() || ptr != end || text.empty() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Reads what it can and reports the rest: the result may hold both usable patterns and errors, so
// a caller that needs a complete document must look at errors too.
ReadResult<BarrelPatternDocument> readBarrelPatterns(std::string_view combinedDocument) {
    ReadResult<BarrelPatternDocument> result;
    Faults faults(kBarrelDocument, result.errors);
    auto root =
        documentRoot(combinedDocument, "the members \"easy\", \"medium\" and \"hard\"", faults);
    if (!root) return result;
    MemberReader reader(faults);
    for (auto difficulty : {Difficulty::Easy, Difficulty::Medium, Difficulty::Hard}) {
        const Node* list = listOf(*root, listName(difficulty), "barrel patterns", faults);
        // An unusable list has been reported; the other difficulties are still read.
        if (!list) continue;
        auto& out = difficulty == Difficulty::Easy     ? result.document.easy
                    : difficulty == Difficulty::Medium ? result.document.medium
                                                       : result.document.hard;
        for (size_t i = 0; i < list->items.size(); ++i) {
            // The index is the position in the document. Since faulty patterns are left out, it
            // can differ from the position in the result: if pattern 1 of 0, 1, 2 is bad, document
            // pattern 2 ends up at index 1.
            faults.at(listName(difficulty), static_cast<int32_t>(i));
            if (auto pattern = readBarrelPattern(reader, list->items[i]))
                out.push_back(std::move(*pattern));
        }
    }
    return result;
}

// Works like readBarrelPatterns() but with a single list, so an unusable list ends the reading.
ReadResult<CoinPatternDocument> readCoinPatterns(std::string_view document) {
    ReadResult<CoinPatternDocument> result;
    Faults faults(kCoinDocument, result.errors);
    auto root = documentRoot(document, "the member \"patterns\"", faults);
    if (!root) return result;
    const Node* list = listOf(*root, "patterns", "coin patterns", faults);
    if (!list) return result;
    MemberReader reader(faults);
    for (size_t i = 0; i < list->items.size(); ++i) {
        faults.at("patterns", static_cast<int32_t>(i));
        if (auto pattern = readCoinPattern(reader, list->items[i]))
            result.document.patterns.push_back(std::move(*pattern));
    }
    return result;
}

// Does the full reading and keeps only the faults, so validation cannot drift from what the reader
// accepts.
std::vector<PatternError> validateBarrelPatterns(std::string_view combinedDocument) {
    return readBarrelPatterns(combinedDocument).errors;
}

std::vector<PatternError> validateCoinPatterns(std::string_view document) {
    return readCoinPatterns(document).errors;
}

const ReadResult<BarrelPatternDocument>& shippedBarrelPatterns() {
    // Parsed on the first call and kept until the process ends, so the returned reference may be
    // held. Initialisation of a local static is also guarded when several threads make that first
    // call.
    static const ReadResult<BarrelPatternDocument> shipped =
        readBarrelPatterns(BarrelPatterns::pattern);
    return shipped;
}

const ReadResult<CoinPatternDocument>& shippedCoinPatterns() {
    static const ReadResult<CoinPatternDocument> shipped = readCoinPatterns(CoinsPattern::pattern);
    return shipped;
}

// An empty list logs nothing and gives true, so the result can be used directly as the verdict on
// a document.
bool reportPatternErrors(const std::vector<PatternError>& errors) {
    for (const auto& e : errors) engine::log::error("level patterns: " + e.text());
    return errors.empty();
}

bool validateShippedPatterns() {
    // Evaluated once, so repeated calls return the same answer without logging the faults again.
    static const bool sound = [] {
        // Both results are taken before they are combined; with the calls inside the &&
        // expression, a fault in the barrels would keep the coin faults out of the log.
        bool barrels = reportPatternErrors(shippedBarrelPatterns().errors);
        bool coins = reportPatternErrors(shippedCoinPatterns().errors);
        return barrels && coins;
    }();
    return sound;
}

}  // namespace LevelPatterns
