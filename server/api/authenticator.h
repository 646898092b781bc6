#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace brelo::server {

// A database user of the configuration.
struct UserEntry
{
    std::string name;
    std::string passwordHash;
    bool readOnly = false;
};

// Checks HTTP Basic credentials against the configured users. An unknown user and a wrong
// password take the same path (a full PBKDF2 run) and fail the same way. After repeated failures
// from one address every further attempt from it is to wait delayFor() before it is checked;
// the caller waits (on a timer), authenticate() itself never sleeps.
class Authenticator
{
public:
    explicit Authenticator(std::vector<UserEntry> users);

    struct Outcome
    {
        const UserEntry* user = nullptr; // null: refused
        std::string name;                // the user name sent, for the log
        int delayedMs = 0;               // how long the attempt was held back
        bool failed = false;             // credentials came and did not pass
    };
    // May run PBKDF2 (tens to hundreds of milliseconds of one core): call it off the event loops.
    Outcome authenticate(const std::string& authorization, const std::string& address);
    // The outcome of credentials already known to pass, at the cost of one keyed hash; none
    // when authenticate() has to check them.
    std::optional<Outcome> knownToPass(const std::string& authorization,
                                       const std::string& address);
    // How long an attempt from `address` must wait after its failures (0: none).
    int delayFor(const std::string& address);

    static constexpr int kFreeFailures = 5;
    static constexpr int kMaxDelayMs = 4000;

private:
    struct Failures
    {
        int count = 0;
        std::chrono::steady_clock::time_point last;
    };
    void noteFailure(const std::string& address);
    std::string tagOf(const std::string& password) const;
    // The user `name` if `tag` is that of the password that passed for it last.
    const UserEntry* verified(const std::string& name, const std::string& tag,
                              const std::string& address);

    std::vector<UserEntry> m_users;
    std::string m_dummyHash;
    std::string m_cacheKey;
    std::mutex m_mutex;
    std::map<std::string, std::string> m_verified; // user -> tag of the password that passed
    std::map<std::string, Failures> m_failures;    // by address
};

} // namespace brelo::server
