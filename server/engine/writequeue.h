#pragma once

#include "requesterror.h"
#include "statementplace.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <vector>

namespace brelo::server {

// The saves that wait for an engine's one writer, which takes whatever queued meanwhile and
// commits it at once (one commit, one flush, for many saves). `Job` holds a std::promise `done`
// that the writer answers.
template <class Job> class WriteQueue
{
public:
    // Queues the job and waits until the writer has answered it; returns what it answered.
    // Throws RequestError 503 once the queue is stopping.
    auto submit(Job& job)
    {
        auto done = job.done.get_future();
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                throw RequestError(503, "the server is stopping");
            m_jobs.push_back(&job);
        }
        m_queued.notify_one();
        // Queued for the writer, this request runs no statement of its own until its commit.
        StatementPlace::releaseEarly();
        return done.get();
    }

    // For the writer: waits for jobs and takes up to `most` of them, oldest first. Empty once
    // the queue is stopping and every job was taken.
    std::vector<Job*> take(size_t most)
    {
        std::vector<Job*> batch;
        std::unique_lock lock(m_mutex);
        m_queued.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
        while (!m_jobs.empty() && batch.size() < most) {
            batch.push_back(m_jobs.front());
            m_jobs.pop_front();
        }
        return batch;
    }

    // Gives jobs back to the front of the queue, in their order: the writer takes them next.
    void putBack(const std::vector<Job*>& jobs)
    {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.insert(m_jobs.begin(), jobs.begin(), jobs.end());
        }
        m_queued.notify_one();
    }

    // Refuses new jobs; those queued are still taken.
    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_queued.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_queued;
    std::deque<Job*> m_jobs;
    bool m_stopping = false;
};

// Answers every job of `jobs` with `error` and empties the list.
template <class Job> void failJobs(std::vector<Job*>& jobs, const RequestError& error)
{
    for (Job* job : jobs)
        job->done.set_exception(std::make_exception_ptr(error));
    jobs.clear();
}

} // namespace brelo::server
