/*
 * Runs hiding, revealing and scanning on a worker and hands the result back to the coroutine. Each
 * lambda captures the shared cache and its own heap copy of the key rather than this object, which
 * may be gone when the worker finishes. Failures are turned into values on the worker: hide passes
 * user-facing messages back as text and throws them again on resume, while reveal and scan reduce
 * any exception to an empty result.
 */
#include "client/discreet/discreet_mode.h"

#include "client/common/user_error.h"
#include "client/common/worker_pool.h"
#include "client/discreet/reveal.h"

#include <QCoro/QCoroFuture>

namespace vestrel::discreet {

DiscreetMode::DiscreetMode() : m_cache(std::make_shared<KeyCache>()) {}

QCoro::Task<std::string> DiscreetMode::hide(std::string secret, Key key, Language language,
                                            std::optional<Style> style)
{
    // An exception does not cross the worker's future as it is: the worker hands back the text
    // of a user-facing failure and the coroutine raises it again.
    struct Outcome {
        std::string cover;
        std::optional<std::string> userError;
    };
    // The key is moved onto the heap so that only a shared pointer to it goes into the lambda.
    auto work = std::make_shared<Key>(std::move(key));
    // mutable lets the captured secret be moved into the Wiped holder.
    auto future = runOnWorker([cache = m_cache, work, secret = std::move(secret), language, style]() mutable {
        Wiped<std::string> clear(std::move(secret));
        Outcome outcome;
        try {
            const DerivedKeys keys = cache->get(*work);
            outcome.cover = hideSecret(*clear, keys, language, style.value_or(chooseStyle(*clear, language)));
        } catch (const UserError &error) {
            // Only the message text crosses the future; the coroutine throws a new UserError built
            // from it.
            outcome.userError = error.what();
        } catch (const std::exception &) {
            // Any other failure leaves an empty cover, which the coroutine turns into a generic
            // runtime_error.
            outcome.userError = std::nullopt;
            outcome.cover.clear();
        }
        return outcome;
    });
    Outcome outcome = co_await future;
    if (outcome.userError)
        throw UserError(*outcome.userError);
    if (outcome.cover.empty())
        throw std::runtime_error("hiding failed");
    co_return std::move(outcome.cover);
}

QCoro::Task<std::optional<std::string>> DiscreetMode::reveal(std::string text, Key key)
{
    auto work = std::make_shared<Key>(std::move(key));
    auto future =
        runOnWorker([cache = m_cache, work, text = std::move(text)]() -> std::optional<std::string> {
            try {
                // Any exception, including a failed key derivation, reads the same as finding no
                // secret.
                return revealSecret(text, cache->get(*work));
            } catch (const std::exception &) {
                return std::nullopt;
            }
        });
    co_return co_await future;
}

QCoro::Task<std::vector<Find>> DiscreetMode::scan(std::vector<ScanMessage> messages, Bytes conversationKey)
{
    auto key = Key::fromBinary(conversationKey);
    // The raw bytes are wiped right after parsing, whether or not they formed a key.
    wipe(conversationKey);
    if (!key)
        co_return std::vector<Find>{};
    auto work = std::make_shared<Key>(std::move(*key));
    auto future = runOnWorker([cache = m_cache, work, messages = std::move(messages)]() -> std::vector<Find> {
        try {
            return scanConversation(messages, cache->get(*work));
        } catch (const std::exception &) {
            return {};
        }
    });
    co_return co_await future;
}

void DiscreetMode::forgetKeys()
{
    // The cache is shared with workers still running, so they see it emptied too.
    m_cache->clear();
}

} // namespace vestrel::discreet
