#pragma once

#include <string>

namespace brelo::server {

// Password hashes as stored in the configuration: "pbkdf2-sha256$<iterations>$<salt>$<hash>",
// salt and hash in base64, PBKDF2-HMAC-SHA256 with a 32-byte result.
constexpr int kDefaultPbkdf2Iterations = 600000;

std::string hashPassword(const std::string& password, int iterations = kDefaultPbkdf2Iterations);

// True when `hash` is well formed; sets `iterations`.
bool parsePasswordHash(const std::string& hash, int* iterations);

// Compares in constant time once the hash is computed.
bool verifyPassword(const std::string& password, const std::string& hash);

std::string base64Encode(const std::string& bytes);
bool base64Decode(const std::string& text, std::string* bytes);

} // namespace brelo::server
