#pragma once
#include "client/nostr/event.h"

#include <vector>

namespace vestrel::nostr {

// Checks the id and signature of every event, the batch split in contiguous slices over `threads`
// threads (the calling one among them), and returns the answers in the order of the input. Each
// event caches its own answer, as verifyEvent does. Blocks the calling thread until the whole
// batch is checked: call it from a worker or a command-line loop, never from the event loop with
// a large batch.
std::vector<bool> verifyBatch(const std::vector<Event> &events, int threads);

// One thread per core.
int verifyThreadCount();

// How many events make a batch worth spreading; smaller ones are checked on the calling thread.
inline constexpr size_t kParallelVerifyMin = 8;

} // namespace vestrel::nostr
