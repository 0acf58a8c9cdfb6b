// Hashing, randomness and password checks for the stand-in service.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace PelkoServer {

using Digest = std::array<std::uint8_t, 32>;

// Bytes from the OS random source (OpenSSL's RAND_bytes); throws std::runtime_error if it fails.
std::vector<std::uint8_t> randomBytes(std::size_t count);

// URL-safe base64 without padding; decode gives false on any character outside the alphabet.
std::string base64url(const std::uint8_t* data, std::size_t size);
bool base64urlDecode(std::string_view text, std::vector<std::uint8_t>& out);

Digest sha256(std::string_view text);

// Equal sizes and equal bytes, in time that depends only on the size.
bool constantTimeEqual(const std::uint8_t* a, std::size_t aSize, const std::uint8_t* b,
                       std::size_t bSize);
bool constantTimeEqual(std::string_view a, std::string_view b);

// A fresh bearer token: 32 random bytes, base64url (43 characters).
std::string newTokenText();

// Salted PBKDF2-HMAC-SHA256, encoded as "pbkdf2-sha256$ITERATIONS$SALT$HASH" (base64url parts).
inline constexpr int kDefaultPasswordIterations = 600000;
std::string hashPassword(std::string_view password, int iterations = kDefaultPasswordIterations);
// False for a wrong password and for an encoded text that does not parse.
bool verifyPassword(std::string_view password, std::string_view encoded);
bool isPasswordHash(std::string_view encoded);

// Overwrites the text's bytes before it is released.
void wipe(std::string& secret);

}  // namespace PelkoServer
