// TLS verification stays on: a server whose certificate nobody vouches for is refused before
// any request reaches it, and the failure arrives as a lost connection with the client's text.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>

#include "scripted_server.h"
#include "service_fixture.h"

namespace {

using namespace Models;
using service_test::ServiceFixture;

// A throw-away self-signed certificate for 127.0.0.1, made for this run only.
struct SelfSigned {
    std::filesystem::path dir;
    // Paths of the PEM files, not their contents; both lie in dir and go when the destructor
    // removes it.
    std::string cert, key;

    SelfSigned() {
        // The process id keeps test processes running at the same time out of each other's
        // directory.
        dir = std::filesystem::temp_directory_path() / ("pelko-tls-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        cert = (dir / "cert.pem").string();
        key = (dir / "key.pem").string();
        EVP_PKEY* pkey = EVP_RSA_gen(2048);
        X509* x = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
        X509_gmtime_adj(X509_getm_notBefore(x), 0);
        X509_gmtime_adj(X509_getm_notAfter(x), 3600);
        X509_set_pubkey(x, pkey);
        // This points into the certificate itself, so the entry added below changes x directly and
        // name is not freed separately.
        X509_NAME* name = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        // Issuer equals subject and the signature uses the certificate's own key, which makes it
        // self-signed. The name is copied, so it must be filled in first.
        X509_set_issuer_name(x, name);
        // Signing comes last because the signature covers the fields set above.
        X509_sign(x, pkey, EVP_sha256());
        FILE* f = std::fopen(cert.c_str(), "w");
        PEM_write_X509(f, x);
        std::fclose(f);
        f = std::fopen(key.c_str(), "w");
        // With no cipher given the key is written unencrypted, so the server can load it without a
        // passphrase.
        PEM_write_PrivateKey(f, pkey, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(f);
        X509_free(x);
        EVP_PKEY_free(pkey);
    }
    ~SelfSigned() { std::filesystem::remove_all(dir); }
};

class Tls : public ServiceFixture {};

TEST_F(Tls, UnverifiedPeerIsRefused) {
    SelfSigned certificate;
    httplib::SSLServer server(certificate.cert.c_str(), certificate.key.c_str());
    ASSERT_TRUE(server.is_valid());
    // Atomic because the handler runs on the server's threads while the test thread reads the
    // count.
    std::atomic<int> requests{0};
    server.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.set_content("{}", "application/json");
    });
    // Binding before the thread starts makes the port known for the URL below.
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });

    useService("https://127.0.0.1:" + std::to_string(port) + "/");
    std::vector<ErrorModel> errors;
    int successes = 0;
    host->startRoutine(User::getUser([&](const UserModel&) { ++successes; },
                                     [&](const ErrorModel& e) { errors.push_back(e); }));
    // The result is only stored here: a fatal assertion returns at once, and destroying a thread
    // not yet joined would terminate the process.
    bool ended = runUntil([&] { return successes + errors.size() > 0; });
    server.stop();
    thread.join();
    ASSERT_TRUE(ended);
    EXPECT_EQ(successes, 0);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].Default.code, -1);
    ASSERT_TRUE(errors[0].Default.message.has_value());
    // Code -1 alone could come from another connection failure; the text ties it to the
    // certificate.
    EXPECT_NE(errors[0].Default.message->find("certificate"), std::string::npos)
        << *errors[0].Default.message;
    EXPECT_EQ(requests, 0);
}

}  // namespace
