#include "remote/resend.h"

#include "common/errors.h"
#include "remote/remoteerrors.h"

#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

// The pause before the first resend; it doubles up to kLongestResendPauseMs.
constexpr int kFirstResendPauseMs = 250;
constexpr int kLongestResendPauseMs = 2000;

// The transport failed after the request may have reached the server (the connection was
// reset while the request or its answer travelled, or no answer came in time).
bool answerMayBeLost(httplib::Error error)
{
    return error == httplib::Error::Read || error == httplib::Error::Write;
}

// Answers of something between client and server (a proxy, a load balancer), or of the server
// when its database is busy or an outcome is unknown: the save may be sent again.
bool isResendStatus(int status)
{
    return status == 502 || status == 503 || status == 504;
}

} // namespace

void sendKeyedSave(ServerTransport& transport, const ServerRequest& request, ServerAnswer* answer,
                   int resendWindowMs)
{
    CallShown call;
    ResendShown shown;
    QElapsedTimer sinceLost; // runs from the first lost answer on
    int pauseMs = kFirstResendPauseMs;
    const int timeoutMs = transport.timeoutMs();
    for (;;) {
        const bool resending = sinceLost.isValid();
        const qint64 left = resending ? resendWindowMs - sinceLost.elapsed() : timeoutMs;
        httplib::Error error = httplib::Error::Success;
        const bool answered = transport.attempt(
            request, answer, &error, resending ? WaitKind::Resend : WaitKind::Answer,
            int(std::min<qint64>(timeoutMs, std::max<qint64>(left, 1000))));
        if (answered && !isResendStatus(answer->status)) {
            // Only a refusal proves that the key's save was not written; any other fault
            // after a lost answer leaves it open.
            if (resending && answer->status >= 500)
                break;
            return;
        }
        // A connection that was never made carried nothing: that is no lost answer.
        if (!answered && !resending && !answerMayBeLost(error)) {
            transport.drop();
            throw RemoteError(transportErrorText(error, transport.address()));
        }
        transport.close();
        if (!sinceLost.isValid()) {
            sinceLost.start();
            shown.started();
        }
        const qint64 remaining = resendWindowMs - sinceLost.elapsed();
        if (remaining <= 0)
            break;
        const int pause = int(std::min<qint64>(pauseMs, remaining));
        whileShowingTheWait(
            transport.address(),
            [pause] { std::this_thread::sleep_for(std::chrono::milliseconds(pause)); },
            WaitKind::Resend);
        pauseMs = std::min(pauseMs * 2, kLongestResendPauseMs);
        if (sinceLost.elapsed() >= resendWindowMs)
            break;
    }
    transport.drop();
    throw UnconfirmedSaveError(unconfirmedText(transport.address()));
}
