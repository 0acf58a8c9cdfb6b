// The HTTP seam on its own: what goes out, how each outcome is classified, transfers in flight
// together, the time-outs, and release of a transfer whose routine went.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/curl/curl_library.h"
#include "platform/log.h"
#include "raw_server.h"
#include "scripted_server.h"
#include "service_fixture.h"

namespace {

using engine::HttpRequest;
using engine::HttpResult;
using service_test::ServiceFixture;
using testing_servers::RawServer;
using testing_servers::ScriptedServer;

// What a finished transfer left behind, kept outside the routine's frame.
struct Outcome {
    // Stays false when the routine is destroyed before it resumes, which is how the abort tests
    // tell a dropped transfer from a failed one.
    bool done = false;
    HttpResult result = HttpResult::InProgress;
    // Starts at neither 0 nor a status, so a test that expects code 0 for a failed connection
    // cannot pass on an outcome that was left untouched.
    int64_t code = -99;
    std::string body;
    std::string error;
};

// Takes the request by value, so it lives in the coroutine's frame for as long as the transfer
// needs it and goes with the routine. The outcome is shared instead, so a test can still read it
// after that frame is destroyed. The Http object is held by reference and must outlive the
// routine.
engine::Routine fetch(engine::Http& http, std::unique_ptr<HttpRequest> request,
                      std::shared_ptr<Outcome> out) {
    // Suspends until the transfer has ended. The result, code, text and error are read only after
    // that, and are copied out before the frame releases the request.
    co_await http.send(*request);
    *out = {true, request->result(), request->responseCode(), request->text(), request->error()};
}

// Tests call start() or get() to launch a transfer and go on at once, so several can overlap, and
// finish() to run frames until one is over. The routines belong to the fixture's host object, so
// destroying that object takes its transfers with it.
class HttpSeam : public ServiceFixture {
  protected:
    // The routine runs up to its first wait inside startRoutine: the libcurl test below counts its
    // transfers as active before it has run a frame.
    std::shared_ptr<Outcome> start(std::unique_ptr<HttpRequest> request) {
        auto out = std::make_shared<Outcome>();
        host->startRoutine(fetch(*http, std::move(request), out));
        return out;
    }
    std::shared_ptr<Outcome> get(const std::string& url) {
        // The temporary initialises the new object directly, so no move is needed. make_unique
        // would take it by reference and have to move it.
        return start(std::unique_ptr<HttpRequest>(new HttpRequest(HttpRequest::get(url))));
    }
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. On a time-out
    // the outcome comes back as it stands, still InProgress with code -99, so the caller's own
    // checks fail too.
    Outcome finish(const std::shared_ptr<Outcome>& out) {
        EXPECT_TRUE(runUntil([&] { return out->done; }));
        return *out;
    }
};

// The field names are out of alphabetical order, so a form that sorted its fields would fail. A
// space must become %20 rather than +, and a literal % becomes %25.
TEST_F(HttpSeam, FormFieldsGoOutInOrderPercentEncoded) {
    ScriptedServer server;
    engine::HttpForm form;
    form.addField("z", "last?");
    form.addField("a b", "x&y=z 100%");
    form.addField("n", -42);
    // The two bytes are a UTF-8 u with diaeresis and must go out as %C3%BC, while ~ . _ - stay as
    // they are. The hex escape ends at ~ because that is no hex digit; a letter from a to f there
    // would be read as part of it.
    form.addField("u", "\xC3\xBC~._-");
    auto request =
        std::unique_ptr<HttpRequest>(new HttpRequest(HttpRequest::post(server.url() + "f", form)));
    request->setRequestHeader("X-One", "1");
    request->setRequestHeader("x-one", "2");  // replaces, whatever the case
    auto out = finish(start(std::move(request)));
    ASSERT_EQ(out.result, HttpResult::Success);
    auto seen = server.seen();
    // Has to stop the test on a mismatch, since seen[0] would be out of range on an empty list.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, "z=last%3F&a%20b=x%26y%3Dz%20100%25&n=-42&u=%C3%BC~._-");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen[0].header("X-One"), "2");
    // The value check alone could pass with both headers sent, so this also shows that the second
    // replaced the first.
    EXPECT_EQ(seen[0].headers.count("X-One"), 1u);
}

// The first transfer is finished before the second starts, so the order of the requests seen is
// fixed: seen[0] is the raw body, seen[1] the empty form.
TEST_F(HttpSeam, RawBodyAndEmptyFormAreSentAsGiven) {
    ScriptedServer server;
    auto raw = finish(start(std::unique_ptr<HttpRequest>(new HttpRequest(
        HttpRequest::post(server.url() + "graphql", R"({"query":"{ a }"})", "application/json")))));
    auto empty = finish(start(std::unique_ptr<HttpRequest>(
        new HttpRequest(HttpRequest::post(server.url() + "e", engine::HttpForm{})))));
    EXPECT_EQ(raw.result, HttpResult::Success);
    EXPECT_EQ(empty.result, HttpResult::Success);
    auto seen = server.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].body, R"({"query":"{ a }"})");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    // A form without fields must still go out as a POST, with a body of length zero.
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(seen[1].body, "");
}

TEST_F(HttpSeam, SeveralTransfersAreInFlightTogether) {
    ScriptedServer server;
    // With the answers held back, transfers run one after another would stop at the first: the
    // count would stay at 1 and the wait for 3 would time out.
    server.hold();
    auto a = get(server.url() + "a");
    auto b = get(server.url() + "b");
    auto c = get(server.url() + "c");
    // All three reach the server while none has been answered yet.
    ASSERT_TRUE(runUntil([&] { return server.count() == 3; }));
    EXPECT_EQ(http->activeCount(), 3u);
    EXPECT_FALSE(a->done || b->done || c->done);
    server.release();
    ASSERT_TRUE(runUntil([&] { return a->done && b->done && c->done; }));
    EXPECT_EQ(http->activeCount(), 0u);
}

// Transfers move on between frames: answers that arrived while no frame ran are all handed
// over by the next frame, none before it.
TEST_F(HttpSeam, AnswersArriveBetweenFramesAndAreHandedOverTogether) {
    ScriptedServer server;
    constexpr int kCount = 10;
    // Atomic because the decoders run off the main thread. It is shared so that a decoder still
    // holding it stays valid if the test returns early on a failed assertion.
    auto arrived = std::make_shared<std::atomic<int>>(0);
    std::vector<std::shared_ptr<Outcome>> outs;
    for (int i = 0; i < kCount; ++i) {
        auto request = std::unique_ptr<HttpRequest>(
            new HttpRequest(HttpRequest::get(server.url() + "n" + std::to_string(i))));
        // The decoder serves as a probe: it tells the test that an answer is in without a frame
        // having to run.
        request->setDecoder([arrived](const std::string&) { ++*arrived; });
        outs.push_back(start(std::move(request)));
    }
    // One frame after the starts, then none until every answer has been decoded.
    eng.frame(1.0f / 60);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Sleeps rather than calling runUntil, which would run frames and hand answers over. The
    // deadline of 10 seconds keeps a lost answer from hanging the test.
    while (*arrived < kCount && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(*arrived, kCount);
    EXPECT_EQ(server.count(), size_t(kCount));
    // All ten answers are decoded by now, yet no routine has resumed, because resuming takes a
    // frame.
    EXPECT_TRUE(std::none_of(outs.begin(), outs.end(), [](auto& o) { return o->done; }));
    // This single frame must resume all ten routines; handing over one answer per frame would
    // leave nine undone.
    eng.frame(1.0f / 60);
    for (auto& o : outs) {
        EXPECT_TRUE(o->done);
        EXPECT_EQ(o->result, HttpResult::Success);
        EXPECT_EQ(o->body, "{}");
    }
    EXPECT_EQ(http->activeCount(), 0u);
}

struct StatusCase {
    int status;
    HttpResult result;
};

TEST_F(HttpSeam, AnswerCodesAreClassified) {
    ScriptedServer server;
    const StatusCase cases[] = {{200, HttpResult::Success},       {204, HttpResult::Success},
                                {203, HttpResult::Success},       {400, HttpResult::ProtocolError},
                                {401, HttpResult::ProtocolError}, {404, HttpResult::ProtocolError},
                                {500, HttpResult::ProtocolError}, {503, HttpResult::ProtocolError}};
    for (auto c : cases) {
        // Sets the answer for the request that follows, so one server covers all the cases in
        // turn.
        server.answer(c.status, R"({"k":1})");
        auto out = finish(get(server.url() + "s"));
        EXPECT_EQ(out.result, c.result) << c.status;
        EXPECT_EQ(out.code, c.status);
        // Compares two truths: the error text is empty exactly when the result is Success. A 204
        // must leave it empty and a 404 must fill it.
        EXPECT_EQ(out.error.empty(), c.result == HttpResult::Success) << c.status;
    }
}

// A redirect would carry the token header and the form (the test account's password among
// them) to wherever it points. It is an answer like any other and is never followed.
TEST_F(HttpSeam, RedirectsToAnotherHostAreNotFollowed) {
    // Outlives the loops, so its count covers all ten requests: five statuses, each as a GET and
    // as a POST.
    ScriptedServer elsewhere;
    for (int status : {301, 302, 303, 307, 308}) {
        ScriptedServer server;
        // Captures status and elsewhere by reference, which holds because the server is rebuilt in
        // each pass and ends before either of them.
        server.setHandler([&](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_header("Location", elsewhere.url() + "took");
        });
        for (bool post : {false, true}) {
            engine::HttpForm form;
            form.addField("password", "hunter2");
            auto request = std::unique_ptr<HttpRequest>(
                new HttpRequest(post ? HttpRequest::post(server.url() + "login", form)
                                     : HttpRequest::get(server.url() + "profile")));
            request->setRequestHeader("X-Api-Token", "Bearer secret");
            // A new capture for each request, so a line logged for the GET cannot satisfy the
            // check for the POST.
            engine::LogCapture log;
            auto out = finish(start(std::move(request)));
            EXPECT_EQ(out.result, HttpResult::ProtocolError) << status;
            EXPECT_EQ(out.code, status);
            EXPECT_TRUE(log.contains(std::to_string(status) + " redirect")) << log.joined();
            // The log may name the redirect but must not carry the value of the token header.
            EXPECT_EQ(log.joined().find("secret"), std::string::npos);
        }
    }
    // Gives a wrongly followed redirect time to reach the other server before its count is read.
    runFrames(5);
    EXPECT_EQ(elsewhere.count(), 0u);
}

TEST_F(HttpSeam, RefusedConnectionIsAConnectionErrorWithTheClientsText) {
    int port = testing_servers::closedPort();
    auto out = finish(get("http://127.0.0.1:" + std::to_string(port) + "/x"));
    EXPECT_EQ(out.result, HttpResult::ConnectionError);
    // Without an answer there is no status, so the code is 0 rather than the -99 the outcome
    // starts with.
    EXPECT_EQ(out.code, 0);
    EXPECT_NE(out.error.find(std::to_string(port)), std::string::npos) << out.error;
}

TEST_F(HttpSeam, AnswerCutOffIsAConnectionError) {
    RawServer server([](RawServer& s, int fd) {
        s.readRequest(fd);
        // Announces 100 bytes and sends 6. The 200 has already arrived, yet the outcome must be an
        // error, so a cut-off body is not taken for a whole one.
        RawServer::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"id\":");
    });
    auto out = finish(get(server.url() + "x"));
    EXPECT_EQ(out.result, HttpResult::ConnectionError);
    EXPECT_FALSE(out.error.empty());
}

TEST_F(HttpSeam, AnswerThatIsNotHttpIsAProtocolError) {
    RawServer server([](RawServer& s, int fd) {
        s.readRequest(fd);
        RawServer::sendAll(fd, "SSH-2.0-OpenSSH\r\n\r\n");
    });
    auto out = finish(get(server.url() + "x"));
    // The connection itself worked and bytes came back, so this is told apart from a
    // ConnectionError.
    EXPECT_EQ(out.result, HttpResult::ProtocolError);
    EXPECT_FALSE(out.error.empty());
}

TEST_F(HttpSeam, StalledServerEndsAsConnectionErrorWhileFramesGoOn) {
    RawServer server([](RawServer& s, int fd) {
        s.readRequest(fd);
        // Keeps the handler, and with it the connection, open. Returning here would test a closed
        // connection instead of a silent one.
        s.waitForStop();  // never answers
    });
    // The second value is the limit on silence, cut to 300 ms so that the stall comes well within
    // the test's own wait.
    http->setTimeouts({std::chrono::milliseconds(2000), std::chrono::milliseconds(300)});
    auto out = get(server.url() + "x");
    // Frames are counted only once the request has reached the server, so time spent connecting
    // does not add to them.
    ASSERT_TRUE(runUntil([&] { return server.requests().size() == 1; }));
    int64_t before = eng.time().frameCount;
    ASSERT_TRUE(runUntil([&] { return out->done; }));
    EXPECT_GT(eng.time().frameCount - before, 10);  // the loop kept running while it waited
    EXPECT_EQ(out->result, HttpResult::ConnectionError);
    EXPECT_NE(out->error.find("stalled"), std::string::npos) << out->error;
}

TEST_F(HttpSeam, SlowButMovingAnswerIsNotAStall) {
    RawServer server([](RawServer& s, int fd) {
        s.readRequest(fd);
        // The announced length matches the eight letters sent below, so the transfer is complete
        // with the last of them.
        std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 8\r\nConnection: close\r\n\r\n";
        RawServer::sendAll(fd, head);
        for (char c : std::string("abcdefgh")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            RawServer::sendAll(fd, std::string(1, c));
        }
    });
    http->setTimeouts({std::chrono::milliseconds(2000), std::chrono::milliseconds(500)});
    auto out = finish(get(server.url() + "x"));
    EXPECT_EQ(out.result, HttpResult::Success);
    EXPECT_EQ(out.body, "abcdefgh");
}

TEST_F(HttpSeam, HeaderThatWouldSplitTheRequestIsNeverSent) {
    ScriptedServer server;
    // The first two values try to start a new header line, with CR LF and with a bare LF. The
    // other three are names a header cannot have: one with a space, one with a colon and an empty
    // one.
    const std::pair<const char*, const char*> headers[] = {
        {"X-Api-Token", "Bearer a\r\nX-Injected: 1"},
        {"X-Api-Token", "Bearer a\nb"},
        {"Bad Name", "v"},
        {"X:Y", "v"},
        {"", "v"},
    };
    for (auto [name, value] : headers) {
        auto request =
            std::unique_ptr<HttpRequest>(new HttpRequest(HttpRequest::get(server.url() + "h")));
        request->setRequestHeader(name, value);
        auto out = finish(start(std::move(request)));
        // The client refuses the request itself: the result is ProtocolError although the server's
        // count stays 0.
        EXPECT_EQ(out.result, HttpResult::ProtocolError) << name;
    }
    runFrames(5);
    EXPECT_EQ(server.count(), 0u);
}

TEST_F(HttpSeam, TransferOfADestroyedRoutineIsAborted) {
    ScriptedServer server;
    // Without the hold, the answer could come back and finish the routine before the host object
    // is destroyed.
    server.hold();
    auto out = get(server.url() + "x");
    ASSERT_TRUE(runUntil([&] { return server.count() == 1; }));
    EXPECT_EQ(http->activeCount(), 1u);
    eng.destroy(*hostObject);
    // The destruction takes effect over a frame, after which the transfer must no longer count as
    // active.
    step();
    EXPECT_EQ(http->activeCount(), 0u);
    // Lets the answer go after the abort. The frames that follow would show a late delivery, but
    // the routine that would have set done is gone.
    server.release();
    runFrames(20);
    EXPECT_FALSE(out->done);
}

TEST_F(HttpSeam, ConnectionResetMidAnswerIsAConnectionError) {
    RawServer server([](RawServer& s, int fd) {
        s.readRequest(fd);
        RawServer::sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{\"id\":1,");
        // Gives the client time to read the first bytes, since a reset can discard data that has
        // not been read yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Linger switched on with a time of zero makes close() drop the connection with a reset.
        linger hard{1, 0};  // close with a reset, not an orderly end
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    });
    auto out = finish(get(server.url() + "x"));
    EXPECT_EQ(out.result, HttpResult::ConnectionError);
    // The status line said 200, but an answer that broke off reports neither its code nor the part
    // of the body that came.
    EXPECT_EQ(out.code, 0);
    EXPECT_TRUE(out.body.empty());
}

// Answers past the cap end as a failure while frames go on, whether their length was given or
// they would never end. The worst frame is printed, not asserted (bench/ measures it).
TEST_F(HttpSeam, AnswerOverTheCapIsCutOff) {
    const size_t cap = 256 * 1024;
    struct Case {
        const char* name;
        bool announced;  // Content-Length given
    };
    // The announced answer can be refused by its length; the unbounded one gives none, so its
    // bytes have to be counted as they come.
    for (auto c : {Case{"announced", true}, Case{"unbounded", false}}) {
        RawServer server([&](RawServer& s, int fd) {
            s.readRequest(fd);
            RawServer::sendAll(fd, c.announced
                                       ? "HTTP/1.1 200 OK\r\nContent-Length: 300000000\r\n\r\n"
                                       : "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            const std::string chunk(64 * 1024, 'x');
            // Up to 5000 chunks of 64 KiB make 327,680,000 bytes, more than the 300,000,000
            // announced and far over the 262,144 of the cap.
            for (int i = 0; i < 5000 && !s.stopping(); ++i) {
                // Waits at most 100 ms for room to write, so the handler ends when the client has
                // closed or no longer reads.
                pollfd p{fd, POLLOUT, 0};
                if (::poll(&p, 1, 100) <= 0 || (p.revents & (POLLERR | POLLHUP))) return;
                // MSG_NOSIGNAL turns a write to a closed connection into an error return; without
                // it SIGPIPE would end the whole test process.
                if (::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) return;
            }
        });
        // A copy of the fixture's time-outs in which only the cap differs, so the cap and not a
        // shorter time limit ends the transfer.
        auto timeouts = kTimeouts;
        timeouts.maxAnswerBytes = cap;
        http->setTimeouts(timeouts);
        engine::LogCapture log;
        auto out = get(server.url() + "big");
        double worst = 0;
        // The condition runs a frame itself in order to time it, then reports whether the transfer
        // is over.
        ASSERT_TRUE(runUntil([&] {
            auto begin = std::chrono::steady_clock::now();
            step();
            worst = std::max(worst, std::chrono::duration<double, std::milli>(
                                        std::chrono::steady_clock::now() - begin)
                                        .count());
            return out->done;
        })) << c.name;
        EXPECT_EQ(out->result, HttpResult::DataProcessingError) << c.name;
        EXPECT_TRUE(out->body.empty()) << c.name;
        // The message gives the cap in bytes, here 262144.
        EXPECT_NE(out->error.find("larger than " + std::to_string(cap)), std::string::npos)
            << out->error;
        EXPECT_TRUE(log.contains("larger than")) << c.name;
        std::printf("%s answer over the cap: worst frame %.2f ms\n", c.name, worst);
    }
}

// Bytes that keep moving never trip the stall time-out; the overall deadline still ends them.
TEST_F(HttpSeam, EndlessAnswersMeetTheOverallDeadline) {
    // The head is sent once and the drip is repeated until the server stops. At a byte every 100
    // ms, the trickle would need 10,000 seconds to reach its announced length. The other case
    // sends interim 100 Continue answers without end, and the final answer they promise never
    // comes.
    struct Case {
        const char* name;
        const char* head;
        const char* drip;
    };
    const Case cases[] = {
        {"trickle", "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n", "x"},
        {"continues", "", "HTTP/1.1 100 Continue\r\n\r\n"},
    };
    for (auto c : cases) {
        RawServer server([&](RawServer& s, int fd) {
            s.readRequest(fd);
            RawServer::sendAll(fd, c.head);
            while (!s.stopping()) {
                RawServer::sendAll(fd, c.drip);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        // A drip every 100 ms stays under the stall limit of 400 ms, which leaves the third value,
        // the overall deadline of 1200 ms, to end the transfer.
        http->setTimeouts({std::chrono::milliseconds(2000), std::chrono::milliseconds(400),
                           std::chrono::milliseconds(1200)});
        auto begin = std::chrono::steady_clock::now();
        auto out = finish(get(server.url() + "x"));
        auto took = std::chrono::steady_clock::now() - begin;
        EXPECT_EQ(out.result, HttpResult::ConnectionError) << c.name;
        EXPECT_EQ(out.code, 0) << c.name;
        // The bound lies 100 ms under the deadline to allow for timer slack, and well above the
        // 400 ms at which a stall would have ended it.
        EXPECT_GE(took, std::chrono::milliseconds(1100)) << c.name << ": ended by the stall check";
        EXPECT_NE(out.error.find("timed out"), std::string::npos) << out.error;
    }
}

// A large answer is decoded on a thread of its own, a small one where the transfers run;
// answers still come back in the order they arrived, so a small one that lands while the large
// one decodes waits for it.
TEST_F(HttpSeam, LargeAnswerDecodesAsideAndKeepsArrivalOrder) {
    ScriptedServer server;
    server.setHandler([](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/large") {
            res.set_content(std::string(300 * 1024, 'a'), "text/plain");
        } else {
            // Holds the small answer back so that the large one arrives first.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            res.set_content("small", "text/plain");
        }
    });
    auto mainThread = std::this_thread::get_id();
    // Shared with the decoder, which writes it on another thread. The test reads it only after
    // both transfers are done.
    auto decodedOn = std::make_shared<std::thread::id>();
    auto large =
        std::unique_ptr<HttpRequest>(new HttpRequest(HttpRequest::get(server.url() + "large")));
    large->setDecoder([decodedOn](const std::string& body) {
        *decodedOn = std::this_thread::get_id();
        // Keeps the large answer decoding for 600 ms, so the small one, sent after about 100 ms,
        // lands while this still runs.
        if (body.size() == 300 * 1024) std::this_thread::sleep_for(std::chrono::milliseconds(600));
    });
    auto small =
        std::unique_ptr<HttpRequest>(new HttpRequest(HttpRequest::get(server.url() + "small")));
    auto smallDecodedOn = std::make_shared<std::thread::id>();
    small->setDecoder(
        [smallDecodedOn](const std::string&) { *smallDecodedOn = std::this_thread::get_id(); });
    auto a = start(std::move(large));
    auto b = start(std::move(small));
    std::vector<char> order;
    // Notes each transfer when it is first seen done. If both finish in the same frame the order
    // is recorded as a, b; b comes first only if it was handed over in an earlier frame.
    ASSERT_TRUE(runUntil([&] {
        if (a->done && std::find(order.begin(), order.end(), 'a') == order.end())
            order.push_back('a');
        if (b->done && std::find(order.begin(), order.end(), 'b') == order.end())
            order.push_back('b');
        return order.size() == 2;
    }));
    EXPECT_EQ(order, (std::vector<char>{'a', 'b'}));
    EXPECT_EQ(a->body.size(), 300u * 1024);
    EXPECT_EQ(b->body, "small");
    // Neither decodes on the main thread, and the large one not where the transfers run.
    EXPECT_NE(*decodedOn, mainThread);
    EXPECT_NE(*smallDecodedOn, mainThread);
    EXPECT_NE(*decodedOn, *smallDecodedOn);
}

// libcurl is opened at the first request, on a thread of its own. These two need a process that
// has not opened it yet (ctest runs each test in a process of its own).
#define SKIP_UNLESS_LIBCURL_UNOPENED()                                                 \
    if (engine::curl::loadState() != engine::curl::LoadState::NotLoaded)              \
    GTEST_SKIP() << "libcurl was opened by an earlier test in this process"

TEST_F(HttpSeam, RequestsMadeWhileLibcurlOpensWaitForItAndThenGoOut) {
    // Has to come before the first request, which moves the state on from NotLoaded.
    SKIP_UNLESS_LIBCURL_UNOPENED();
    ScriptedServer server;
    auto a = get(server.url() + "a");
    auto b = get(server.url() + "b");
    // A second host, so that one waiting routine can be destroyed while a and b, on the fixture's
    // own host, go on.
    service_test::Host& other = addHost("other");
    auto gone = std::make_shared<Outcome>();
    other.startRoutine(fetch(
        *http,
        std::unique_ptr<HttpRequest>(new HttpRequest(HttpRequest::get(server.url() + "gone"))),
        gone));
    // Starting a request is enough to begin the opening; no frame has run yet.
    EXPECT_NE(engine::curl::loadState(), engine::curl::LoadState::NotLoaded);
    // Requests that wait for the library already count as active.
    EXPECT_EQ(http->activeCount(), 3u);
    // A waiting request whose routine goes is dropped before it is sent.
    eng.destroy(other.gameObject());
    step();
    ASSERT_TRUE(runUntil([&] { return a->done && b->done; }));
    EXPECT_EQ(engine::curl::loadState(), engine::curl::LoadState::Loaded);
    EXPECT_EQ(a->result, HttpResult::Success);
    EXPECT_EQ(b->result, HttpResult::Success);
    auto c = finish(get(server.url() + "c"));  // once open, a request goes out at once
    EXPECT_EQ(c.result, HttpResult::Success);
    runFrames(5);
    EXPECT_FALSE(gone->done);
    EXPECT_EQ(http->activeCount(), 0u);
    // Sorted before the comparison because a and b may reach the server in either order. The
    // dropped request would show up here as a fourth target.
    std::vector<std::string> targets;
    for (auto& r : server.seen()) targets.push_back(r.target);
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (std::vector<std::string>{"/a", "/b", "/c"}));
}

TEST_F(HttpSeam, WithoutLibcurlEveryRequestFailsAsAConnectionErrorThatSaysWhy) {
    SKIP_UNLESS_LIBCURL_UNOPENED();
    ::setenv("PELKO_LIBCURL", "/nonexistent/libcurl.so.4", 1);
    // The library path is set before any request is made, because the first request is what opens
    // libcurl.
    engine::LogCapture log;
    ScriptedServer server;
    auto a = get(server.url() + "a");
    auto b = get(server.url() + "b");
    ASSERT_TRUE(runUntil([&] { return a->done && b->done; }));
    auto c = finish(get(server.url() + "c"));  // after the failure: at once, same answer
    ::unsetenv("PELKO_LIBCURL");
    // The variable is already unset here, and c was finished before that, so all three failures
    // must name the same path.
    for (const Outcome& out : {*a, *b, c}) {
        EXPECT_EQ(out.result, HttpResult::ConnectionError);
        EXPECT_EQ(out.code, 0);
        EXPECT_NE(out.error.find("/nonexistent/libcurl.so.4"), std::string::npos) << out.error;
    }
    EXPECT_EQ(engine::curl::loadState(), engine::curl::LoadState::Failed);
    // Three requests failed but one line was logged: the failed opening is remembered, not tried
    // again for each request.
    EXPECT_EQ(log.count("cannot open libcurl"), 1u) << log.joined();
    EXPECT_EQ(http->activeCount(), 0u);
    EXPECT_EQ(server.count(), 0u);
}

}  // namespace
