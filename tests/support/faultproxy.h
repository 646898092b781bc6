#pragma once

#include <QString>

#include <memory>
#include <string>
#include <vector>

// A TCP proxy on a free loopback port in front of a server, for tests of a network that fails
// as warehouse Wi-Fi does. It passes HTTP/1.1 requests and their answers through unchanged, in
// threads of its own (the client under test blocks its thread while it waits), and can be armed
// to fail the next requests of one operation in one of four ways.
class FaultProxy
{
public:
    enum class Fault
    {
        // The request reaches the server, which answers; the answer is dropped and the
        // connection to the client reset, as when the Wi-Fi drops at that moment.
        LoseAnswer,
        // Half of the request's body reaches the server, then both connections are reset.
        ResetMidRequest,
        // The request is held for the given time before it goes on; its answer follows.
        Hold,
        // As LoseAnswer, but the client's connection stays silent until release(): what the
        // test does meanwhile (a database restart) comes between the request and its resend.
        LoseAnswerOnRelease
    };

    // A request the server answered, and that answer (also when it was then lost).
    struct Exchange
    {
        std::string request; // its body
        int status = 0;
        std::string answer; // its body
        bool lost = false;
    };

    // In front of host:port; listens at once.
    FaultProxy(const QString& host, int port);
    ~FaultProxy(); // ends every connection and waits for its threads
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    int port() const;

    // The next `times` requests whose path ends in "/<operation>" (any request when empty)
    // and whose body contains `bodyContains` meet the fault; Hold holds each for `holdMs`.
    void arm(Fault fault, const std::string& operation, int times = 1, int holdMs = 0,
             const std::string& bodyContains = std::string());
    void disarm();
    // Lets the connections that LoseAnswerOnRelease holds go on to their reset.
    void release();
    // Armed faults not met yet.
    int faultsLeft() const;
    // Requests to the operation that the server answered, so far (also when the answer was
    // then lost).
    int answered(const std::string& operation) const;
    // Those requests and their answers, in the order the server answered them.
    std::vector<Exchange> exchanges(const std::string& operation) const;

private:
    struct State;
    std::shared_ptr<State> m;
};
