/*
 * Decides whether a Basic authorization header belongs to a configured user, and how long an
 * address with failed attempts has to wait. The header is split into name and password, and the
 * password is turned into a keyed tag; a tag equal to the one remembered for the user passes at
 * once, otherwise the stored hash is checked and the result either stores the tag or counts a
 * failure. The users, the dummy hash and the key are set in the constructor and only read
 * afterwards, so they need no lock. The tags and failures change between calls and are guarded by
 * one mutex.
 */
#include "authenticator.h"

#include "passwordhash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <stdexcept>

namespace brelo::server {

namespace {

// Counted from the last failure of an address, not the first, so a new failure starts the period
// again.
constexpr auto kFailureMemory = std::chrono::minutes(15);
constexpr size_t kMaxTrackedAddresses = 10000;

// Splits at the first colon, so a password may contain colons: "a:b:c" gives user "a" and password
// "b:c". Both outputs stay untouched when it returns false.
bool parseBasic(const std::string& header, std::string* user, std::string* password)
{
    const std::string prefix = "Basic ";
    if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0)
        return false;
    std::string decoded;
    if (!base64Decode(header.substr(prefix.size()), &decoded))
        return false;
    const size_t colon = decoded.find(':');
    if (colon == std::string::npos)
        return false;
    *user = decoded.substr(0, colon);
    *password = decoded.substr(colon + 1);
    return true;
}

} // namespace

Authenticator::Authenticator(std::vector<UserEntry> users) : m_users(std::move(users))
{
    // Unknown users are checked against a hash as costly as the dearest real one.
    int iterations = 0;
    // A hash that cannot be parsed has no say in the maximum; when none can be parsed, the dummy
    // hash gets 1000 iterations.
    for (const UserEntry& user : m_users) {
        int userIterations = 0;
        if (parsePasswordHash(user.passwordHash, &userIterations))
            iterations = std::max(iterations, userIterations);
    }
    m_dummyHash = hashPassword("no such user", iterations > 0 ? iterations : 1000);
    // The key is drawn anew for each instance, so a tag has no meaning outside the instance that
    // made it.
    m_cacheKey.resize(32);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(m_cacheKey.data()), 32) != 1)
        throw std::runtime_error("no random bytes for the credential cache");
}

std::string Authenticator::tagOf(const std::string& password) const
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), m_cacheKey.data(), static_cast<int>(m_cacheKey.size()),
         reinterpret_cast<const unsigned char*>(password.data()), password.size(), out, &length);
    return std::string(reinterpret_cast<const char*>(out), length);
}

Authenticator::Outcome Authenticator::authenticate(const std::string& authorization,
                                                   const std::string& address)
{
    Outcome outcome;
    std::string password;
    // A header that cannot be parsed leaves `failed` false and is not counted against the address.
    if (!parseBasic(authorization, &outcome.name, &password))
        return outcome;

    const auto user = std::find_if(m_users.begin(), m_users.end(),
                                   [&](const UserEntry& u) { return u.name == outcome.name; });
    const std::string tag = tagOf(password);
    if (const UserEntry* known = verified(outcome.name, tag, address)) {
        outcome.user = known;
        return outcome;
    }
    // The mutex is not held here, so a slow hash does not block other threads. For an unknown name
    // `passed` stays false whatever the dummy check returns.
    bool passed = false;
    if (user != m_users.end())
        passed = verifyPassword(password, user->passwordHash);
    else
        verifyPassword(password, m_dummyHash); // same cost, result unused
    if (!passed) {
        noteFailure(address);
        outcome.failed = true;
        return outcome;
    }
    std::lock_guard lock(m_mutex);
    m_verified[user->name] = tag;
    m_failures.erase(address);
    // Points into m_users, which does not change after construction, so the pointer holds for as
    // long as this object lives.
    outcome.user = &*user;
    return outcome;
}

// An outcome with a user means passed, one without a user means the header was malformed, and
// nullopt leaves the decision to authenticate(). Nothing is counted as a failure here.
std::optional<Authenticator::Outcome> Authenticator::knownToPass(const std::string& authorization,
                                                                 const std::string& address)
{
    Outcome outcome;
    std::string password;
    if (!parseBasic(authorization, &outcome.name, &password))
        return outcome; // refused at once, no hash needed
    outcome.user = verified(outcome.name, tagOf(password), address);
    if (!outcome.user)
        return std::nullopt;
    return outcome;
}

const UserEntry* Authenticator::verified(const std::string& name, const std::string& tag,
                                         const std::string& address)
{
    // A password that passed PBKDF2 once is recognised by its keyed tag, so a busy client does
    // not pay the hash on every request.
    const auto user = std::find_if(m_users.begin(), m_users.end(),
                                   [&](const UserEntry& u) { return u.name == name; });
    if (user == m_users.end())
        return nullptr;
    std::lock_guard lock(m_mutex);
    const auto cached = m_verified.find(user->name);
    // CRYPTO_memcmp reads tag.size() bytes from both sides, so the lengths have to be compared
    // first.
    if (cached == m_verified.end() || cached->second.size() != tag.size() ||
        CRYPTO_memcmp(cached->second.data(), tag.data(), tag.size()) != 0)
        return nullptr;
    m_failures.erase(address);
    return &*user;
}

int Authenticator::delayFor(const std::string& address)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_failures.find(address);
    if (found == m_failures.end())
        return 0;
    if (std::chrono::steady_clock::now() - found->second.last > kFailureMemory) {
        m_failures.erase(found);
        return 0;
    }
    // Fewer than 5 failures cost nothing. The fifth gives 250 << 0 = 250 ms, the sixth 500, and
    // the ninth 4000; from the tenth on the shift stays at 5 and its 8000 is cut to kMaxDelayMs.
    // Capping the shift keeps a large count from overflowing the int.
    const int over = found->second.count - kFreeFailures;
    if (over < 0)
        return 0;
    return std::min(kMaxDelayMs, 250 << std::min(over, 5));
}

void Authenticator::noteFailure(const std::string& address)
{
    std::lock_guard lock(m_mutex);
    const auto now = std::chrono::steady_clock::now();
    // Expired entries are swept out only once the map has reached this size. Below it, an entry
    // goes when its address passes or when delayFor() finds it expired.
    if (m_failures.size() >= kMaxTrackedAddresses) {
        std::erase_if(m_failures,
                      [&](const auto& entry) { return now - entry.second.last > kFailureMemory; });
    }
    Failures& failures = m_failures[address];
    ++failures.count;
    failures.last = now;
}

} // namespace brelo::server
