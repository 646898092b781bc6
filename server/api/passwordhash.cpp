/*
 * Creates and checks password hashes kept as one line of text, and holds the Base64 conversion
 * they use. Such a line has four fields separated by "$": scheme, iteration count, salt and
 * derived key, the last two in Base64. hashPassword() writes it with a fresh salt;
 * verifyPassword() reads it back through parse(), derives a key from the given password with the
 * stored salt and count, and compares the two keys. The functions share no changing state.
 */
#include "passwordhash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <charconv>
#include <stdexcept>
#include <vector>

namespace brelo::server {

namespace {

constexpr char kScheme[] = "pbkdf2-sha256";
constexpr int kHashBytes = 32;
// A character's position is its six-bit value. Both directions of the Base64 conversion use this
// table, so its order must not change.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct ParsedHash
{
    int iterations = 0;
    std::string salt;
    std::string hash;
};

bool parse(const std::string& text, ParsedHash* parsed)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('$', start);
        // For the last field `end` is npos; the length is then far too large and substr() cuts it
        // to the rest of the text.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    if (parts.size() != 4 || parts[0] != kScheme)
        return false;
    const auto [ptr, ec] =
        std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), parsed->iterations);
    // The number has to fill its whole field and be at least 1, so "1000x", an empty field and "0"
    // are all refused.
    if (ec != std::errc() || ptr != parts[1].data() + parts[1].size() || parsed->iterations < 1)
        return false;
    // The exact hash length matters: verifyPassword() compares kHashBytes bytes without looking at
    // the size again.
    return base64Decode(parts[2], &parsed->salt) && base64Decode(parts[3], &parsed->hash) &&
           parsed->salt.size() >= 8 && parsed->hash.size() == kHashBytes;
}

std::string derive(const std::string& password, const std::string& salt, int iterations)
{
    std::string out(kHashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(), kHashBytes,
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return out;
}

} // namespace

std::string hashPassword(const std::string& password, int iterations)
{
    // A new salt for each call makes two hashes of the same password differ, so they can be
    // compared only through verifyPassword().
    std::string salt(16, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size())) !=
        1)
        throw std::runtime_error("no random bytes for the salt");
    return std::string(kScheme) + '$' + std::to_string(iterations) + '$' + base64Encode(salt) +
           '$' + base64Encode(derive(password, salt, iterations));
}

// `iterations` may be null when only the format is to be checked, and it is left alone when the
// hash does not parse.
bool parsePasswordHash(const std::string& hash, int* iterations)
{
    ParsedHash parsed;
    if (!parse(hash, &parsed))
        return false;
    if (iterations)
        *iterations = parsed.iterations;
    return true;
}

bool verifyPassword(const std::string& password, const std::string& hash)
{
    ParsedHash parsed;
    // A hash that does not parse fails at once, without the cost of a derivation.
    if (!parse(hash, &parsed))
        return false;
    const std::string computed = derive(password, parsed.salt, parsed.iterations);
    return CRYPTO_memcmp(computed.data(), parsed.hash.data(), kHashBytes) == 0;
}

std::string base64Encode(const std::string& bytes)
{
    std::string out;
    size_t i = 0;
    // Going through unsigned char keeps bytes from 0x80 up from being sign-extended where char is
    // signed, which would spoil the other bytes joined with them.
    auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One byte left over gives two characters and "==", two give three characters and "=": "M"
    // becomes "TQ==" and "Ma" becomes "TWE=".
    if (i + 1 == bytes.size()) {
        const unsigned v = at(i) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (at(i) << 16) | (at(i + 1) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

bool base64Decode(const std::string& text, std::string* bytes)
{
    bytes->clear();
    unsigned value = 0;
    int bits = 0;
    size_t padding = 0;
    for (char c : text) {
        if (c == '=') {
            ++padding;
            continue;
        }
        // Padding may stand only at the end, so any other character after a "=" is refused.
        if (padding > 0)
            return false;
        const char* pos = nullptr;
        for (const char* p = kAlphabet; *p; ++p) {
            if (*p == c) {
                pos = p;
                break;
            }
        }
        if (!pos)
            return false;
        value = (value << 6) | static_cast<unsigned>(pos - kAlphabet);
        bits += 6;
        // `bits` counts the bits not yet written out. For "TWE=", T and W bring 12 bits: the upper
        // 8 give "M" and 4 remain; E makes them 10, which gives "a", and the last 2 bits are
        // dropped. Older bits shifted out of `value` do no harm, as only the low ones are read.
        if (bits >= 8) {
            bits -= 8;
            bytes->push_back(static_cast<char>((value >> bits) & 0xFF));
        }
    }
    // The length is checked last, so `bytes` may hold decoded data even when the result is false.
    // An empty text is valid and decodes to nothing.
    return padding <= 2 && (text.size() % 4) == 0;
}

} // namespace brelo::server
