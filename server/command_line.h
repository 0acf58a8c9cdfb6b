// Options of one subcommand: "--name VALUE", "--name=VALUE", flags, then positional arguments.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace PelkoServer {

class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class CommandLine {
  public:
    // Throws UsageError for an option not in `valued` or `flags`, or a valued one without value.
    CommandLine(const std::string& command, const std::vector<std::string>& args,
                const std::set<std::string>& valued, const std::set<std::string>& flags = {});

    bool has(const std::string& name) const { return values_.count(name) > 0; }
    std::optional<std::string> value(const std::string& name) const;
    // A whole number in [min, max]; UsageError otherwise.
    std::optional<std::int64_t> integer(const std::string& name, std::int64_t min,
                                        std::int64_t max) const;
    // Exactly `count` positional arguments, named in the message when they are missing.
    const std::vector<std::string>& positional(std::size_t count, const char* names) const;

  private:
    std::string command_;
    std::map<std::string, std::string> values_;
    std::vector<std::string> positional_;
};

std::int64_t parseCount(const std::string& text, const std::string& what, std::int64_t min,
                        std::int64_t max);

}  // namespace PelkoServer
