#pragma once
#include "client/common/worker_pool.h"
#include "client/store/sealing.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <chrono>
#include <memory>
#include <vector>

namespace vestrel::store {

// Lifetime: the worker holds only copies (the items, the step and its own copy of the key), and
// nothing is touched after the resume but the result, so the caller's `sealing` may go meanwhile.
// Runs `step` over `items` on a worker thread, with the worker's own copy of the data key: the
// loop never waits for the cipher, and a lock meanwhile cannot pull the key from under it.
template <typename Out, typename In, typename Step>
QCoro::Task<std::vector<Out>> mapOffLoop(const Sealing &sealing, std::vector<In> items, Step step)
{
    auto key = std::make_shared<Sealing>();
    key->useKeyOf(sealing);
    auto input = std::make_shared<std::vector<In>>(std::move(items));
    auto future = runOnWorker([key, input, step]() {
        std::vector<Out> out;
        out.reserve(input->size());
        for (const auto &item : *input)
            out.push_back(step(item, *key));
        return out;
    });
    co_return co_await future;
}

// Lets the loop handle what waits (input, timers, network) between two slices of a long run:
// a worker that is already done would otherwise hand the loop the next slice at once.
inline QCoro::Task<> yieldToLoop()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

} // namespace vestrel::store
