/*
 * Sorts a subcommand's arguments into named values and positional ones in the constructor, then
 * hands them out through typed lookups. Option names are checked at once, but numbers and the
 * positional count only when a command asks for them, so each command has to call positional even
 * if it takes none. Every refusal is a UsageError.
 */
#include "server/command_line.h"

#include "server/http_util.h"

namespace PelkoServer {

CommandLine::CommandLine(const std::string& command, const std::vector<std::string>& args,
                         const std::set<std::string>& valued, const std::set<std::string>& flags)
    : command_(command) {
    bool optionsDone = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" or a text such as "-5" counts as positional.
        if (optionsDone || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            positional_.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsDone = true;
            continue;
        }
        std::string name = arg.substr(2);
        std::optional<std::string> inlineValue;
        // Only the first '=' splits: "--db=a=b" gives db the value "a=b", and "--db=" gives it an
        // empty one.
        if (auto eq = name.find('='); eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name = name.substr(0, eq);
        }
        if (flags.count(name)) {
            if (inlineValue) throw UsageError("--" + name + " takes no value");
            values_[name] = "";
        } else if (valued.count(name)) {
            if (!inlineValue && i + 1 >= args.size()) {
                throw UsageError("--" + name + " needs a value");
            }
            // The next argument is taken as it stands, even if it begins with "--", and ++i keeps
            // the loop from reading it again. A repeated option keeps its last value.
            values_[name] = inlineValue ? *inlineValue : args[++i];
        } else {
            throw UsageError("unknown option --" + name + " for " + command_);
        }
    }
}

std::optional<std::string> CommandLine::value(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

// An absent option gives nullopt, while a present but bad one throws, so a caller's value_or
// default never hides a typing mistake.
std::optional<std::int64_t> CommandLine::integer(const std::string& name, std::int64_t min,
                                                 std::int64_t max) const {
    auto text = value(name);
    if (!text) return std::nullopt;
    return parseCount(*text, "--" + name, min, max);
}

// The returned reference is valid only as long as this object.
const std::vector<std::string>& CommandLine::positional(std::size_t count,
                                                        const char* names) const {
    if (positional_.size() < count) throw UsageError(command_ + " needs " + names);
    if (positional_.size() > count) {
        throw UsageError("unexpected argument \"" + positional_[count] + "\" for " + command_);
    }
    return positional_;
}

std::int64_t parseCount(const std::string& text, const std::string& what, std::int64_t min,
                        std::int64_t max) {
    auto v = parseInteger(text, min, max);
    if (!v) {
        throw UsageError(what + " must be a whole number from " + std::to_string(min) + " to " +
                         std::to_string(max) + ", not \"" + text + "\"");
    }
    return *v;
}

}  // namespace PelkoServer
