/*
 * Wraps OpenSSL's random source, SHA-256 and PBKDF2, and adds the text forms in which tokens and
 * password hashes are kept. hashPassword writes the encoded form that parseHash reads back;
 * verifyPassword takes the salt and iteration count from that text, derives the key again and
 * compares. The functions keep no state between calls.
 */
#include "server/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <charconv>
#include <stdexcept>

namespace PelkoServer {
namespace {

// The order must match alphabetIndex, which computes the same positions by arithmetic: 'a' is 26
// in both.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::string_view kHashScheme = "pbkdf2-sha256";
constexpr std::size_t kSaltBytes = 16;
// Applies to hashing and to parsing, so hashPassword cannot write a count that parseHash refuses,
// and an encoded text cannot demand unbounded work.
constexpr int kMaxIterations = 10'000'000;

int alphabetIndex(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

struct ParsedHash {
    int iterations = 0;
    std::vector<std::uint8_t> salt;
    std::vector<std::uint8_t> hash;
};

bool parseHash(std::string_view encoded, ParsedHash& out) {
    std::string_view parts[4];
    for (int i = 0; i < 3; ++i) {
        auto cut = encoded.find('$');
        if (cut == std::string_view::npos) return false;
        parts[i] = encoded.substr(0, cut);
        encoded.remove_prefix(cut + 1);
    }
    // Any further '$' ends up in this last part, where base64urlDecode refuses it.
    parts[3] = encoded;
    if (parts[0] != kHashScheme) return false;
    auto [end, ec] =
        std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), out.iterations);
    // The number must fill its whole part: "600x" stops early at 'x', and a count too large for
    // int sets ec.
    if (ec != std::errc() || end != parts[1].data() + parts[1].size()) return false;
    if (out.iterations < 1 || out.iterations > kMaxIterations) return false;
    // derive produces 32 bytes, so a hash of another length could not match.
    return base64urlDecode(parts[2], out.salt) && !out.salt.empty() &&
           base64urlDecode(parts[3], out.hash) && out.hash.size() == 32;
}

std::vector<std::uint8_t> derive(std::string_view password, const std::vector<std::uint8_t>& salt,
                                 int iterations) {
    std::vector<std::uint8_t> key(32);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(),
                          static_cast<int>(key.size()), key.data()) != 1) {
        throw std::runtime_error("PBKDF2 failed");
    }
    return key;
}

}  // namespace

std::vector<std::uint8_t> randomBytes(std::size_t count) {
    std::vector<std::uint8_t> out(count);
    if (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1) {
        throw std::runtime_error("the OS random source failed");
    }
    return out;
}

std::string base64url(const std::uint8_t* data, std::size_t size) {
    std::string out;
    // Rounds size * 4 / 3 up: 32 bytes give 130 / 3 = 43 characters.
    out.reserve((size * 4 + 2) / 3);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // Old bits may fall off the top of acc; the unread ones are the low `bits` bits, at most
        // 12 here.
        acc = (acc << 8) | data[i];
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += kAlphabet[(acc >> bits) & 63];
        }
    }
    // Two or four bits can remain and are filled with zeros on the right. The single byte 0xFF
    // gives '_' for its first six bits, then 110000 = 48, which is 'w'.
    if (bits > 0) out += kAlphabet[(acc << (6 - bits)) & 63];
    return out;
}

bool base64urlDecode(std::string_view text, std::vector<std::uint8_t>& out) {
    out.clear();
    // One character beyond a group of four carries six bits, too few for a byte.
    if (text.size() % 4 == 1) return false;
    std::uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v = alphabetIndex(c);
        if (v < 0) return false;
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
        }
    }
    return true;
}

Digest sha256(std::string_view text) {
    Digest d{};
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), d.data());
    return d;
}

bool constantTimeEqual(const std::uint8_t* a, std::size_t aSize, const std::uint8_t* b,
                       std::size_t bSize) {
    if (aSize != bSize) return false;
    return aSize == 0 || CRYPTO_memcmp(a, b, aSize) == 0;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
    // Compare digests so that the time does not even depend on where the lengths differ.
    Digest da = sha256(a);
    Digest db = sha256(b);
    return CRYPTO_memcmp(da.data(), db.data(), da.size()) == 0 && a.size() == b.size();
}

std::string newTokenText() {
    auto bytes = randomBytes(32);
    return base64url(bytes.data(), bytes.size());
}

std::string hashPassword(std::string_view password, int iterations) {
    // The count is checked before any random bytes are drawn or work is done.
    if (iterations < 1 || iterations > kMaxIterations) {
        throw std::invalid_argument("iteration count out of range");
    }
    // A fresh salt makes two hashes of the same password differ.
    auto salt = randomBytes(kSaltBytes);
    auto key = derive(password, salt, iterations);
    return std::string(kHashScheme) + "$" + std::to_string(iterations) + "$" +
           base64url(salt.data(), salt.size()) + "$" + base64url(key.data(), key.size());
}

bool verifyPassword(std::string_view password, std::string_view encoded) {
    ParsedHash parsed;
    if (!parseHash(encoded, parsed)) return false;
    auto key = derive(password, parsed.salt, parsed.iterations);
    return constantTimeEqual(key.data(), key.size(), parsed.hash.data(), parsed.hash.size());
}

bool isPasswordHash(std::string_view encoded) {
    ParsedHash parsed;
    return parseHash(encoded, parsed);
}

void wipe(std::string& secret) {
    // OPENSSL_cleanse is not optimised away as a plain memset could be. It must come before
    // clear(), which sets the size to zero.
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

}  // namespace PelkoServer
