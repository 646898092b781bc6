/*
 * Counts what the server does in independent atomic counters and renders them as Prometheus text.
 * Requests add to arrays indexed by operation and by status or latency bucket. exposition reads
 * the counters one at a time without stopping the writers, so its text is no snapshot of a single
 * instant. Latency is stored per bucket and summed up only while the text is written, which keeps
 * the request path to a few additions.
 */
#include "metrics.h"

#include <algorithm>
#include <cstdio>

namespace brelo::server {

namespace {

// In the order of Metrics::Operation: the enum value is the index, both when a name is looked up
// and when labels are written.
constexpr const char* kOperationNames[] = {"connect", "query", "execute", "save", "other"};

uint64_t load(const std::atomic<uint64_t>& counter)
{
    return counter.load(std::memory_order_relaxed);
}

// A number as Prometheus reads it: shortest form, "+Inf" for infinity.
std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    double back = 0;
    // Adds a digit until the text reads back as the same double: 0.0025 needs two, "0.0025".
    // Seventeen are enough for any finite double, so the loop ends with an exact text at the
    // latest there.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, value);
        if (std::sscanf(text, "%lf", &back) == 1 && back == value)
            break;
    }
    return text;
}

// These two lines come before the samples of their metric. `help` goes in as it is, so it must
// hold no line feed or backslash.
void head(std::string& out, const char* name, const char* type, const char* help)
{
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

void sample(std::string& out, const char* name, uint64_t value)
{
    out += name;
    out += ' ';
    out += std::to_string(value);
    out += '\n';
}

// Label values as the format wants them: backslash, quote and line feed escaped.
std::string labelValue(std::string_view text)
{
    std::string result;
    // One pass over the input, so the backslashes added here are not escaped again.
    for (char c : text) {
        if (c == '\\')
            result += "\\\\";
        else if (c == '"')
            result += "\\\"";
        else if (c == '\n')
            result += "\\n";
        else
            result += c;
    }
    return result;
}

} // namespace

Metrics::Operation Metrics::operationOf(std::string_view name)
{
    // The last name is left out of the search: whatever matches none of the first four, "other"
    // included, ends as Other.
    for (size_t i = 0; i + 1 < kOperations; ++i) {
        if (name == kOperationNames[i])
            return static_cast<Operation>(i);
    }
    return Operation::Other;
}

void Metrics::requestAnswered(Operation operation, int status, std::chrono::nanoseconds duration)
{
    const auto op = static_cast<size_t>(operation);
    // Statuses outside 100 to 599 count at the nearest end instead of indexing past the array: 404
    // gives 304, 0 gives 0 and 700 gives 499.
    const int index = std::clamp(status, kFirstStatus, kFirstStatus + kStatuses - 1) - kFirstStatus;
    count(m_requests[op][static_cast<size_t>(index)]);
    const double seconds = std::chrono::duration<double>(duration).count();
    // The first bound not below the time, so bounds are inclusive, as "le" demands: 0.005 s falls
    // into bucket 3, 0.006 s into bucket 4, and more than 10 s gives index 14, the extra place for
    // +Inf.
    const auto bucket = static_cast<size_t>(
        std::lower_bound(kBuckets.begin(), kBuckets.end(), seconds) - kBuckets.begin());
    count(m_latency[op][bucket]);
    // A negative duration adds nothing; cast to unsigned it would wrap to a huge sum.
    m_latencySumNs[op].fetch_add(static_cast<uint64_t>(std::max<int64_t>(duration.count(), 0)),
                                 std::memory_order_relaxed);
}

void Metrics::saveWritten(size_t movements)
{
    count(m_saves);
    m_movements.fetch_add(movements, std::memory_order_relaxed);
}

std::string Metrics::exposition(std::string_view version) const
{
    std::string out;
    out.reserve(8192);

    head(out, "brelolager_build_info", "gauge",
         "The version of the running brelolager-server (the value is always 1).");
    out += "brelolager_build_info{version=\"" + labelValue(version) + "\"} 1\n";

    head(out, "brelolager_requests_total", "counter",
         "Answered requests by operation and HTTP status.");
    for (size_t op = 0; op < kOperations; ++op) {
        for (int i = 0; i < kStatuses; ++i) {
            const uint64_t value = load(m_requests[op][static_cast<size_t>(i)]);
            // Pairs that never occurred get no line; otherwise 5 operations times 500 statuses
            // would write 2500 of them.
            if (value == 0)
                continue;
            out += "brelolager_requests_total{operation=\"";
            out += kOperationNames[op];
            out += "\",status=\"" + std::to_string(kFirstStatus + i) + "\"} ";
            out += std::to_string(value) + '\n';
        }
    }

    head(out, "brelolager_request_duration_seconds", "histogram",
         "Time from a request's head to its answer, by operation.");
    for (size_t op = 0; op < kOperations; ++op) {
        const std::string labels = std::string("operation=\"") + kOperationNames[op] + "\"";
        uint64_t cumulative = 0;
        // Goes one step past the bounds, for +Inf. Prometheus buckets are cumulative, so stored
        // counts of 2, 0, 3 are written as 2, 2, 5.
        for (size_t b = 0; b <= kBuckets.size(); ++b) {
            cumulative += load(m_latency[op][b]);
            out += "brelolager_request_duration_seconds_bucket{" + labels + ",le=\"" +
                   (b < kBuckets.size() ? number(kBuckets[b]) : std::string("+Inf")) + "\"} " +
                   std::to_string(cumulative) + '\n';
        }
        out += "brelolager_request_duration_seconds_sum{" + labels + "} " +
               number(static_cast<double>(load(m_latencySumNs[op])) / 1e9) + '\n';
        // Taken from the running total and not from a counter of its own, so it equals the +Inf
        // bucket even while requests are being counted.
        out += "brelolager_request_duration_seconds_count{" + labels + "} " +
               std::to_string(cumulative) + '\n';
    }

    head(out, "brelolager_saves_total", "counter", "Saves committed (each one transaction).");
    sample(out, "brelolager_saves_total", load(m_saves));
    head(out, "brelolager_movements_written_total", "counter",
         "Ledger rows written by committed saves.");
    sample(out, "brelolager_movements_written_total", load(m_movements));
    head(out, "brelolager_statements_refused_total", "counter",
         "Statements the confinement refused (not allowed for a database user).");
    sample(out, "brelolager_statements_refused_total", load(m_statementsRefused));
    head(out, "brelolager_login_failures_total", "counter",
         "Requests refused for an unknown user or a wrong password.");
    sample(out, "brelolager_login_failures_total", load(m_loginFailures));
    head(out, "brelolager_open_connections", "gauge", "Client connections open now.");
    // Written out here because this gauge is signed, while sample() takes an unsigned value.
    out += "brelolager_open_connections " +
           std::to_string(m_openConnections.load(std::memory_order_relaxed)) + '\n';
    head(out, "brelolager_statement_place_waits_total", "counter",
         "Requests that waited for one of their database user's statement places.");
    sample(out, "brelolager_statement_place_waits_total", load(m_placeWaits));
    head(out, "brelolager_statement_place_timeouts_total", "counter",
         "Requests answered 503 after waiting statementQueueMs for a statement place.");
    sample(out, "brelolager_statement_place_timeouts_total", load(m_placeTimeouts));
    head(out, "brelolager_report_runs_total", "counter",
         "Queries run as reports, at a lower CPU priority (they gave a large answer before).");
    sample(out, "brelolager_report_runs_total", load(m_reportRuns));
    head(out, "brelolager_report_give_way_seconds_total", "counter",
         "Time that large answers waited between their rows for the bookings and lookups at "
         "work.");
    out += "brelolager_report_give_way_seconds_total " +
           number(static_cast<double>(load(m_reportGiveWayNs)) / 1e9) + '\n';
    head(out, "brelolager_database_errors_total", "counter",
         "Errors of the databases: failed, busy past their wait, or not reachable.");
    sample(out, "brelolager_database_errors_total", load(m_databaseErrors));
    return out;
}

} // namespace brelo::server
