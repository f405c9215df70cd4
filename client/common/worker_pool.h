#pragma once
// Work handed to Qt's pool of worker threads, off the event loop.
#include "client/common/crypto.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace vestrel {

// Runs `work` on a worker thread; its result (or exception) arrives through the future.
//
// The crypto library keeps state for each thread that used it and frees it in the thread's last
// step, after Qt already counts the thread as ended; the library also frees all it holds when the
// program exits. A pool thread still in that last step as the program exits (the pool's threads
// end then) frees the same state as the exit: a double free or a leak when the machine is busy.
// So every piece of work ends its thread's crypto state before its result is handed back.
template <typename Work> auto runOnWorker(Work &&work)
{
    return QtConcurrent::run([work = std::forward<Work>(work)]() mutable {
        struct EndCryptoState {
            ~EndCryptoState() { endCryptoThreadState(); }
        } end;
        return work();
    });
}

} // namespace vestrel
