#pragma once
#include "client/nostr/pow.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vestrel::nostr {

// One background thread that mines jobs one at a time, in the order they were posted, each on every
// core (the thread lends the job a stripe helper per further core). A job whose
// flag is raised is skipped, or abandoned at its next look at the flag.
class PowWorker {
public:
    // Called on the worker thread when a job ends: its answer, or nothing when it was abandoned or
    // could not be hashed.
    using Done = std::function<void(const std::optional<PowAnswer> &)>;

    PowWorker() = default;
    ~PowWorker();
    PowWorker(const PowWorker &) = delete;
    PowWorker &operator=(const PowWorker &) = delete;

    // Starts the thread on the first job; throws when it cannot be started.
    void post(PowJob job, std::shared_ptr<std::atomic<bool>> cancelled, Done done);
    bool started() const;

private:
    struct Item {
        PowJob job;
        std::shared_ptr<std::atomic<bool>> cancelled;
        Done done;
    };
    void run();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Item> m_queue;
    std::shared_ptr<std::atomic<bool>> m_current;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace vestrel::nostr
