/*
 * Turns the argument list into an Options value or a single error text. The loop runs from left to
 * right, and an option with a value also consumes the argument after it. Numbers pass through
 * readNumber, which tells malformed text from a value outside the limits so that the messages can
 * differ. The first fault ends the parse with nullopt, and a repeated option overwrites its
 * earlier value.
 */
#include "app/cli.h"

#include <charconv>

namespace app {

const char* const kUsage =
    "usage: pelko-jump [LINK] [--headless] [--bot] [--seed N] [--frames N] [--fps N] [--scene N]\n"
    "                  [--screenshot FILE] [--summary] [--config FILE] [--data-dir DIR]\n"
    "                  [--window WxH] [--single-instance] [--dump-settings] [--help]\n";

namespace {
enum class Parsed { Ok, NotANumber, OutOfRange };

// Writes out only on success, so a rejected text leaves the caller's default untouched.
template <class T>
Parsed readNumber(const std::string& text, T& out, T min, T max) {
    T v{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // from_chars stops at the first character it cannot use, so "12x" fails the end test. Empty
    // text passes that test but sets an error code, hence the second check. A number too big for
    // the type is still read to its end and goes on to the range answer.
    if (end != text.data() + text.size() ||
        (ec != std::errc() && ec != std::errc::result_out_of_range))
        return Parsed::NotANumber;
    // For the signed options "-1" reaches this line and is out of range; for the unsigned seed the
    // minus sign already made it not a number.
    if (ec == std::errc::result_out_of_range || v < min || v > max) return Parsed::OutOfRange;
    out = v;
    return Parsed::Ok;
}

template <class T>
bool parseNumber(const std::string& text, T& out, T min, T max) {
    return readNumber(text, out, min, max) == Parsed::Ok;
}
}  // namespace

std::optional<Options> parseCommandLine(const std::vector<std::string>& args, std::string& error) {
    Options o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument whatever it looks like, so "--config --bot" names a file
        // "--bot". Advancing i keeps the loop from reading it again as an option.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        auto number = [&]<class T>(T& out, T min, T max, const char* what) {
            std::string text;
            if (!value(text)) return false;
            switch (readNumber(text, out, min, max)) {
                case Parsed::Ok:
                    return true;
                case Parsed::NotANumber:
                    error = a + ": \"" + text + "\" is not " + what;
                    return false;
                case Parsed::OutOfRange:
                    error = a + ": " + text + " is out of range (" + std::to_string(min) + " to " +
                            std::to_string(max) + ")";
                    return false;
            }
            return false;
        };
        if (a == "--headless")
            o.headless = true;
        else if (a == "--single-instance")
            o.singleInstance = true;
        else if (a == "--bot")
            o.bot = true;
        else if (a == "--summary")
            o.summary = true;
        else if (a == "--dump-settings")
            o.dumpSettings = true;
        else if (a == "--help" || a == "-h")
            o.help = true;
        else if (a == "--seed") {
            uint64_t s = 0;
            if (!number(s, uint64_t{0}, UINT64_MAX, "a whole number of 0 or more"))
                return std::nullopt;
            o.seed = s;
        } else if (a == "--frames") {
            if (!number(o.frames, int64_t{0}, INT64_MAX, "a whole number of 0 or more"))
                return std::nullopt;
        } else if (a == "--fps") {
            if (!number(o.fps, 1, 1000, "a frame rate from 1 to 1000")) return std::nullopt;
        } else if (a == "--scene") {
            int s = 0;
            if (!number(s, 0, 1000, "a scene build index")) return std::nullopt;
            o.scene = s;
        } else if (a == "--screenshot") {
            if (!value(o.screenshot)) return std::nullopt;
        } else if (a == "--config") {
            if (!value(o.config)) return std::nullopt;
        } else if (a == "--data-dir") {
            if (!value(o.dataDir)) return std::nullopt;
        } else if (a == "--window") {
            std::string wh;
            if (!value(wh)) return std::nullopt;
            auto x = wh.find('x');
            // Splits at the first x: "1280x720" gives 1280 and 720, while "1280x720x2" fails
            // because "720x2" is not wholly a number. A width stored before a bad height does no
            // harm, as the options are then discarded.
            if (x == std::string::npos || !parseNumber(wh.substr(0, x), o.windowWidth, 100, 8192) ||
                !parseNumber(wh.substr(x + 1), o.windowHeight, 100, 8192)) {
                error = "--window: \"" + wh + "\" is not WIDTHxHEIGHT (100 to 8192 each)";
                return std::nullopt;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            // Only arguments longer than one character count as options, so a lone "-" is taken as
            // the link.
            error = "unknown option " + a;
            return std::nullopt;
        } else if (o.link.empty()) {
            o.link = a;
        } else {
            error = "only one link may be given (got \"" + o.link + "\" and \"" + a + "\")";
            return std::nullopt;
        }
    }
    return o;
}

}  // namespace app
