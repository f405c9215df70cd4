#include "client/identity/pin_key.h"

#include "client/common/worker_pool.h"
#include "client/identity/vault_crypto.h"

#include <QCoro/QCoroFuture>

namespace vestrel::identity {

Bytes32 derivePinKeyBlocking(const std::string &code, const Bytes &salt)
{
    return pbkdf2Sha256(code, salt, kPinIterations);
}

QCoro::Task<Bytes32> derivePinKey(std::string code, Bytes salt)
{
    // The worker owns its copy of the code and wipes it, whatever becomes of this coroutine.
    auto future = runOnWorker([code = std::move(code), salt = std::move(salt)]() mutable {
        Wiped<std::string> secret(std::move(code));
        return derivePinKeyBlocking(*secret, salt);
    });
    co_return co_await future;
}

} // namespace vestrel::identity
