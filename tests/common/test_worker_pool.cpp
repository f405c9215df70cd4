// Work on the worker pool leaves no crypto state behind on its thread: a pool thread may still be
// ending as the program exits, while the crypto library frees what it holds for every thread.
#include "client/common/worker_pool.h"

#include <QTest>
#include <QThreadPool>

#include <openssl/err.h>

#include <thread>
#include <utility>

using namespace vestrel;

class TestWorkerPool : public QObject {
    Q_OBJECT

private slots:
    // One worker thread, so that each task meets whatever the one before it left there.
    void initTestCase()
    {
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        QThreadPool::globalInstance()->setExpiryTimeout(-1);
    }

    void eachTaskEndsItsCryptoState()
    {
        // The pool may hand the next task to a fresh thread; try until one lands where the
        // previous task ran, and look at what that thread still holds.
        for (int attempt = 0; attempt < 50; ++attempt) {
            const auto first =
                runOnWorker([] {
                    ERR_raise(ERR_LIB_USER, 1); // the library now holds an error queue for the thread
                    return std::this_thread::get_id();
                }).result();
            QTRY_COMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
            const auto [second, pending] =
                runOnWorker([] { return std::pair(std::this_thread::get_id(), ERR_peek_error()); }).result();
            if (second != first)
                continue;
            QCOMPARE(pending, 0UL);
            return;
        }
        QFAIL("no two tasks ran on the same worker thread");
    }
};

QTEST_GUILESS_MAIN(TestWorkerPool)
#include "test_worker_pool.moc"
