/*
 * Verifies a batch of events, optionally across threads. Each thread runs verifyEvent over one
 * contiguous slice, which fills each event's cached answer. The calling thread then reads every
 * answer back in input order.
 */
#include "client/nostr/batch_verify.h"

#include <algorithm>
#include <thread>

namespace vestrel::nostr {

int verifyThreadCount()
{
    return std::max(1, int(std::thread::hardware_concurrency()));
}

std::vector<bool> verifyBatch(const std::vector<Event> &events, int threads)
{
    // Example: 10 events and 8 threads give per = 2, and slices 5 to 7 start past the end and do
    // nothing. Fewer than kParallelVerifyMin events, or threads of 1 or less, mean a single slice.
    const size_t slices = events.size() < kParallelVerifyMin ? 1 : size_t(std::clamp(threads, 1, 64));
    const size_t per = (events.size() + slices - 1) / std::max<size_t>(slices, 1);
    auto checkSlice = [&events, per](size_t slice) {
        const size_t end = std::min(events.size(), (slice + 1) * per);
        for (size_t i = slice * per; i < end; ++i)
            verifyEvent(events[i]);
    };
    {
        std::vector<std::jthread> helpers;
        for (size_t slice = 1; slice < slices; ++slice)
            helpers.emplace_back(checkSlice, slice);
        checkSlice(0);
    } // the helpers join here
    std::vector<bool> out;
    out.reserve(events.size());
    for (const auto &event : events)
        out.push_back(verifyEvent(event)); // cached by the slice that checked it
    return out;
}

} // namespace vestrel::nostr
