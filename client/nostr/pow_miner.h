#pragma once
#include "client/common/bytes.h"
#include "client/nostr/event.h"
#include "client/nostr/pow.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <atomic>
#include <map>
#include <memory>
#include <string>

template <typename T> class QPromise;
class QTimer;

namespace vestrel::nostr {

class PowWorker;

// Numbers mining jobs, hands them to the one worker thread and answers each caller on the event
// loop. A caller that waited longer than the budget gets "preuve de travail trop longue" and its
// job is abandoned by the worker, so it cannot hold up the jobs behind it.
//
// Lifetime: `mine` touches nothing of the miner after its one resume, and the miner may go while
// callers wait: its destructor answers each of them as out of time.
class PowMiner : public QObject {
public:
    explicit PowMiner(int budgetMs = kPowBudgetMs, QObject *parent = nullptr);
    ~PowMiner() override;

    // The answer for this job (its id is assigned here). Throws UserError when the budget runs out.
    QCoro::Task<PowAnswer> mine(PowJob job);

    // Whether the worker thread exists yet: it starts with the first job.
    bool workerStarted() const;
    int budgetMs() const { return m_budgetMs; }

private:
    struct Waiter;
    void settle(uint64_t jobId, const std::optional<PowAnswer> &answer);

    int m_budgetMs;
    uint64_t m_nextJobId = 1;
    std::map<uint64_t, std::unique_ptr<Waiter>> m_pending;
    std::unique_ptr<PowWorker> m_worker; // declared last: stopped first, before the waiters go
};

// The miner shared by the whole application, made on first use.
PowMiner &sharedPowMiner();

// Signs the template with a `nonce` tag whose id has at least `bits` leading zero bits (clamped to
// 0–256). With 0 bits or fewer this is finalizeEvent alone: no worker, no `nonce` tag. Throws
// UserError("preuve de travail trop longue") when mining outlasts the miner's budget.
QCoro::Task<Event> mineAndSign(EventTemplate tmpl, std::string pubkey, Bytes32 secretKey, int bits,
                               PowMiner *miner = nullptr);

} // namespace vestrel::nostr
