/*
 * Runs one subcommand and turns its outcome into an exit code. runCommand picks the handler by the
 * first argument; the handler parses its options, opens the store and prints its result to the
 * streams it was given. Handlers throw UsageError for a bad command line and let other exceptions
 * pass, and runCommand maps both to a message and a code. Apart from serve, which runs until it is
 * stopped, the handlers here do one job and return.
 */
#include "server/commands.h"

#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <ctime>
#include <iostream>

#include "server/command_line.h"
#include "server/companion.h"
#include "server/server.h"

namespace PelkoServer {
namespace {

// The defaults named here are written out again in the handlers, such as 8765 in serve, so both
// places must change together.
constexpr const char* kUsage = R"(usage: pelko-server COMMAND [OPTIONS]

  serve [--port N] [--db FILE] [--config FILE] [--ads FILE] [--threads N] [--access-log]
      Run the game service and the content service (POST /graphql) on 127.0.0.1:N
      (default 8765; 0 picks a free port). Stops on SIGINT or SIGTERM.
  create-player [--db FILE] [--tokens N] [--full-name TEXT] [--email TEXT] NAME
      Add a player; prints its sign-in link (pelko://signin?TOKEN) and a sign-in code.
  sign-in-link [--db FILE] PLAYER_ID
      A new sign-in link and code for an existing player.
  set-season [--db FILE] [--end TS|+SECONDS] [--prize N] [--tokens-per-game N]
      Change the season: end in seconds since 1970 UTC (0: no season) or from now.
  seed [--db FILE] [--seed N] [--max-score N] [--tokens N] COUNT
      Add COUNT demo players with random scores.
  hash-password
      Read a password on standard input; print its hash for "login.password_hash".
  companion install [--package ID] [--db FILE]
      Install a stand-in Tallywick companion app: a desktop entry ID.desktop (default
      $PELKO_ANDROID_APP_ID, else com.tallywick.companion.dev) for tallywick:// links.
  companion uninstall [--package ID]
      Remove that desktop entry and its tallywick:// registration.
  companion [--db FILE] tallywick://game?id=1
      What that entry runs: signs the local player in and opens pelko://signin?TOKEN.

The database defaults to $XDG_DATA_HOME/pelko-jump/server.db (else ~/.local/share/...).
The test account comes from --config FILE ({"login": {"identifier": ..., "password_hash": ...}})
or PELKO_SERVER_LOGIN_IDENTIFIER with PELKO_SERVER_LOGIN_PASSWORD(_HASH).
)";

// Upper bound for token counts, scores, prizes and the season's end, which keeps them within a
// signed 32-bit integer.
constexpr std::int64_t kInt32Max = 2147483647;

const char* envLookup(const char* name) {
    return std::getenv(name);
}

// The default path is worked out only when --db is absent.
std::string dbPath(const CommandLine& cl) {
    auto db = cl.value("db");
    return db ? *db : defaultDbPath();
}

// Formats in UTC whatever the local zone: 86400 becomes 1970-01-02T00:00:00Z. That takes 20
// characters and the final NUL, well inside the buffer.
std::string isoTime(std::int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return text;
}

// Makes two new tokens on each call. Their clear text appears only in this output, so a lost link
// cannot be shown again and has to be replaced by a new one. With the default lifetimes the
// divisions give 2592000 / 86400 = 30 days and 600 / 60 = 10 minutes.
void printSignIn(std::ostream& out, Auth& auth, std::int64_t playerId) {
    const TokenLifetimes& life = auth.lifetimes();
    out << "sign-in link (valid " << life.app / 86400 << " days): pelko://signin?"
        << auth.issue(TokenKind::App, playerId) << "\n"
        << "sign-in code (single use, valid " << life.code / 60
        << " minutes): " << auth.issue(TokenKind::Code, playerId) << "\n";
}

int serve(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CommandLine cl("serve", args, {"port", "db", "config", "ads", "threads"}, {"access-log"});
    // Asking for zero positional arguments makes a stray one an error instead of being ignored.
    cl.positional(0, "");
    ServerOptions options;
    options.port = static_cast<int>(cl.integer("port", 0, 65535).value_or(8765));
    options.threads = static_cast<std::size_t>(cl.integer("threads", 1, 1024).value_or(16));
    options.dbPath = dbPath(cl);
    options.config = loadConfig(cl.value("config").value_or(""), envLookup);
    // Has to follow loadConfig, since the test account's password may come from this variable.
    // Afterwards getenv and child processes no longer see it.
    unsetenv("PELKO_SERVER_LOGIN_PASSWORD");
    // Set after the configuration is loaded, so the command line wins over the file.
    if (auto ads = cl.value("ads")) options.config.adsFile = *ads;
    options.accessLog = cl.has("access-log");
    options.log = &err;

    // Signals go to one waiting thread, which stops the server; the pool threads inherit the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Must come before any thread is started. A thread without this mask could receive the signal
    // itself, and the default action would end the process with no orderly stop.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    Server server(options);
    // Binding comes before the message below, because with port 0 the real number is known only
    // afterwards, through server.port().
    if (!server.bind()) {
        err << "pelko-server: cannot listen on 127.0.0.1:" << options.port << "\n";
        return kExitFailure;
    }
    out << "pelko-server listening on http://127.0.0.1:" << server.port() << "/ (database "
        << options.dbPath << ", test account "
        << (options.config.login ? "\"" + options.config.login->identifier + "\"" : "off") << ")"
        << std::endl;
    // Either signal ends the wait. The thread uses server by reference, so it has to be joined
    // before server goes out of scope.
    std::thread waiter([&server, signals] {
        int signal = 0;
        sigwait(&signals, &signal);
        server.stop();
    });
    server.run();
    pthread_kill(waiter.native_handle(), SIGTERM);  // wakes the waiter if run() ended by itself
    waiter.join();
    out << "pelko-server stopped" << std::endl;
    return kExitOk;
}

int createPlayer(const std::vector<std::string>& args, std::ostream& out) {
    CommandLine cl("create-player", args, {"db", "tokens", "full-name", "email"});
    // Refers to a string held by cl, so cl must stay alive while name is used.
    const std::string& name = cl.positional(1, "a NAME")[0];
    if (name.empty()) throw UsageError("the NAME must not be empty");
    // The full name falls back to NAME, the email to an empty text and the tokens to 10.
    NewPlayer player{name, cl.value("full-name").value_or(name), cl.value("email").value_or(""),
                     cl.integer("tokens", 0, kInt32Max).value_or(10)};
    // Opened only once the options have been checked, so a bad command line leaves the database
    // untouched.
    Store store(dbPath(cl));
    // No test account is needed here, as this Auth only issues tokens.
    Auth auth(store, std::nullopt, systemNow);
    std::int64_t id = store.createPlayer(player, systemNow());
    out << "created player " << id << " \"" << name << "\" with " << player.tokens << " tokens\n";
    printSignIn(out, auth, id);
    return kExitOk;
}

int signInLink(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CommandLine cl("sign-in-link", args, {"db"});
    std::int64_t id = parseCount(cl.positional(1, "a PLAYER_ID")[0], "PLAYER_ID", 1, INT64_MAX);
    Store store(dbPath(cl));
    auto player = store.player(id);
    // Checked before printSignIn, so an unknown id ends with exit code 1 and no token is made for
    // it.
    if (!player) {
        err << "pelko-server: no player " << id << "\n";
        return kExitFailure;
    }
    Auth auth(store, std::nullopt, systemNow);
    out << "player " << id << " \"" << player->username << "\"\n";
    printSignIn(out, auth, id);
    return kExitOk;
}

// Changes only the parts that were given: the stored season is read, the named fields are replaced
// and the whole is written back. With --prize 500 alone, the end and the price per game stay as
// they were.
int setSeason(const std::vector<std::string>& args, std::ostream& out) {
    CommandLine cl("set-season", args, {"db", "end", "prize", "tokens-per-game"});
    cl.positional(0, "");
    if (!cl.has("end") && !cl.has("prize") && !cl.has("tokens-per-game")) {
        throw UsageError("set-season needs --end, --prize or --tokens-per-game");
    }
    std::optional<std::int64_t> end;
    if (auto text = cl.value("end")) {
        if (!text->empty() && (*text)[0] == '+') {
            // "+3600" means one hour from now. The sum is made in 64 bits, where it cannot
            // overflow, and is then held to the same limit as an absolute time.
            end = systemNow() + parseCount(text->substr(1), "--end +SECONDS", 0, kInt32Max);
            if (*end > kInt32Max) throw UsageError("--end lies past 2038-01-19, beyond 32 bits");
        } else {
            end = parseCount(*text, "--end", 0, kInt32Max);
        }
    }
    auto prize = cl.integer("prize", 0, kInt32Max);
    auto price = cl.integer("tokens-per-game", 0, kInt32Max);
    Store store(dbPath(cl));
    Season season = store.season();
    if (end) season.end = *end;
    if (prize) season.prize = *prize;
    if (price) season.tokensPerGame = *price;
    store.setSeason(season);
    out << "season: ";
    // An end of 0 stands for no season and is not printed as a date in 1970.
    if (season.end == 0) {
        out << "none";
    } else {
        out << "ends " << isoTime(season.end) << " (" << season.end << ")";
    }
    out << ", prize " << season.prize << ", " << season.tokensPerGame << " tokens per game\n";
    return kExitOk;
}

int seed(const std::vector<std::string>& args, std::ostream& out) {
    CommandLine cl("seed", args, {"db", "seed", "max-score", "tokens"});
    std::int64_t count = parseCount(cl.positional(1, "a COUNT")[0], "COUNT", 1, 10'000'000);
    // Without --seed the generator gets 1, so repeated runs start from the same seed.
    auto rngSeed = static_cast<std::uint64_t>(cl.integer("seed", 0, INT64_MAX).value_or(1));
    std::int64_t maxScore = cl.integer("max-score", 0, kInt32Max).value_or(99999);
    std::int64_t tokens = cl.integer("tokens", 0, kInt32Max).value_or(10);
    Store store(dbPath(cl));
    SeedResult r = store.seed(count, rngSeed, tokens, maxScore, systemNow());
    out << "seeded " << count << " demo players (ids " << r.firstId << ".." << r.lastId
        << ", scores " << r.minScore << ".." << r.maxScore << ", " << tokens << " tokens each)\n";
    return kExitOk;
}

int hashPasswordCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                        std::ostream& err) {
    CommandLine("hash-password", args, {}).positional(0, "");
    std::string password;
    // Only the first line is read. Taking it from standard input keeps the password out of the
    // process list and the shell's history.
    std::getline(in, password);
    // getline drops the newline but keeps the '\r' of a CRLF ending, which would otherwise become
    // part of the hashed password.
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) {
        err << "pelko-server: no password on standard input\n";
        return kExitFailure;
    }
    out << hashPassword(password) << "\n";
    wipe(password);
    return kExitOk;
}

}  // namespace

int runCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
               std::ostream& err) {
    if (args.empty()) {
        err << "pelko-server: no command given (try pelko-server --help)\n";
        return kExitUsage;
    }
    const std::string& command = args[0];
    // Skipping the first element is valid because an empty list has already returned.
    std::vector<std::string> rest(args.begin() + 1, args.end());
    try {
        // Help is recognised only as the first argument; "serve --help" ends as an unknown option
        // with exit code 2.
        if (command == "--help" || command == "-h" || command == "help") {
            out << kUsage;
            return kExitOk;
        }
        if (command == "serve") return serve(rest, out, err);
        if (command == "create-player") return createPlayer(rest, out);
        if (command == "sign-in-link") return signInLink(rest, out, err);
        if (command == "set-season") return setSeason(rest, out);
        if (command == "seed") return seed(rest, out);
        if (command == "hash-password") return hashPasswordCommand(rest, in, out, err);
        if (command == "companion") return companionCommand(rest, out, err);
        err << "pelko-server: unknown command \"" << command << "\" (try pelko-server --help)\n";
        return kExitUsage;
    } catch (const UsageError& e) {
        err << "pelko-server: " << e.what() << " (try pelko-server --help)\n";
        return kExitUsage;
    } catch (const std::exception& e) {
        err << "pelko-server: " << e.what() << "\n";
        return kExitFailure;
    }
}

}  // namespace PelkoServer
