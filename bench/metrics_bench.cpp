// brelo-metrics-bench: what counting a request for /metrics costs the request path, beside one
// relaxed atomic increment, on one thread and on two threads counting the same series at once;
// and how long one scrape's text takes to make.

#include "metrics.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

using namespace brelo::server;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 10000000;

// Nanoseconds per call of `work`, each of `threads` threads calling it kRounds times.
double nanosecondsPerCall(int threads, const std::function<void(int)>& work)
{
    const auto start = Clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i)
                work(i);
        });
    }
    for (auto& worker : workers)
        worker.join();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kRounds;
}

} // namespace

int main()
{
    Metrics metrics;
    std::atomic<uint64_t> plain{0};
    for (int threads : {1, 2}) {
        const double atomic = nanosecondsPerCall(
            threads, [&](int) { plain.fetch_add(1, std::memory_order_relaxed); });
        const double answered = nanosecondsPerCall(threads, [&](int i) {
            metrics.requestAnswered(Metrics::Operation::Query, 200,
                                    std::chrono::microseconds(150 + i % 1000));
        });
        const double connection = nanosecondsPerCall(threads, [&](int) {
            metrics.connectionOpened();
            metrics.connectionClosed();
        });
        std::printf("%d thread(s): relaxed atomic increment %.1f ns; requestAnswered %.1f ns "
                    "(%.1f×); a connection opened and closed %.1f ns\n",
                    threads, atomic, answered, answered / atomic, connection);
    }
    std::string text;
    const auto start = Clock::now();
    for (int i = 0; i < 1000; ++i)
        text = metrics.exposition("1.5.3.0");
    std::printf("one scrape's text: %.1f µs, %zu bytes\n",
                std::chrono::duration<double, std::micro>(Clock::now() - start).count() / 1000,
                text.size());
}
