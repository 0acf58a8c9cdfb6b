/*
 * Checks the building blocks of sign-in: base64url text, random tokens, the bearer header parser,
 * salted password hashes and the comparison helper. Random inputs are judged by properties such as
 * length, alphabet and round trips, since their exact values cannot be known beforehand. Malformed
 * input must give false or an empty string.
 */
#include "server/crypto.h"

#include <gtest/gtest.h>

#include <set>

#include "server/auth.h"

using namespace PelkoServer;

TEST(Crypto, Base64UrlRoundTrip) {
    // Lengths 0 to 39 cover the empty input and the three possible remainders of a length divided
    // by 3, where unpadded endings differ.
    for (std::size_t n = 0; n < 40; ++n) {
        auto bytes = randomBytes(n);
        std::string text = base64url(bytes.data(), bytes.size());
        EXPECT_EQ(text.find_first_of("+/="), std::string::npos);
        std::vector<std::uint8_t> back;
        ASSERT_TRUE(base64urlDecode(text, back));
        EXPECT_EQ(back, bytes);
    }
    std::vector<std::uint8_t> out;
    EXPECT_FALSE(base64urlDecode("ab+c", out));
    // One character carries six bits, too few for a byte.
    EXPECT_FALSE(base64urlDecode("a", out));
}

TEST(Crypto, TokensAreFreshAndUrlSafe) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string t = newTokenText();
        // 43 is the unpadded length for 32 bytes: 256 bits / 6 = 42.67, rounded up.
        EXPECT_EQ(t.size(), 43u);
        EXPECT_TRUE(seen.insert(t).second);
        EXPECT_EQ(bearerToken("Bearer " + t), t);
    }
}

TEST(Crypto, BearerHeaderParsing) {
    std::string t = newTokenText();
    EXPECT_EQ(bearerToken("bearer " + t), t);
    EXPECT_EQ(bearerToken("Bearer   " + t + " "), t);
    EXPECT_EQ(bearerToken(t), "");
    EXPECT_EQ(bearerToken("Bearer "), "");
    EXPECT_EQ(bearerToken("Bearer " + t + "?"), "");
    // Dropping one character leaves 42, so a token of the right alphabet but wrong length is
    // refused.
    EXPECT_EQ(bearerToken("Bearer " + t.substr(1)), "");
    EXPECT_EQ(bearerToken("Token " + t), "");
}

TEST(Crypto, PasswordHashes) {
    std::string h = hashPassword("hunter2", 1000);
    EXPECT_EQ(h.rfind("pbkdf2-sha256$1000$", 0), 0u);
    EXPECT_EQ(h.find("hunter2"), std::string::npos);
    EXPECT_TRUE(isPasswordHash(h));
    EXPECT_TRUE(verifyPassword("hunter2", h));
    EXPECT_FALSE(verifyPassword("hunter3", h));
    EXPECT_FALSE(verifyPassword("", h));
    // Salted: the same password hashes differently each time.
    EXPECT_NE(hashPassword("hunter2", 1000), h);
    // The last entry has a positive count and decodable fields, but AAAA is just three bytes,
    // while a SHA-256 digest has 32.
    for (std::string bad :
         {"", "pbkdf2-sha256$0$AAAA$AAAA", "md5$1$a$b", "pbkdf2-sha256$10$!!$AAAA",
          "pbkdf2-sha256$x$AAAA$AAAA", "pbkdf2-sha256$10$AAAA$AAAA"}) {
        EXPECT_FALSE(isPasswordHash(bad)) << bad;
        EXPECT_FALSE(verifyPassword("x", bad)) << bad;
    }
}

TEST(Crypto, ConstantTimeEqual) {
    EXPECT_TRUE(constantTimeEqual("abc", "abc"));
    EXPECT_FALSE(constantTimeEqual("abc", "abd"));
    EXPECT_FALSE(constantTimeEqual("abc", "abcd"));
    EXPECT_TRUE(constantTimeEqual("", ""));
}
