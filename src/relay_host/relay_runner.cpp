/*
 * Publishes a status instead of running a relay: start replaces the shared status with a fresh one
 * marked enabled, in the "error" state, with the configured port and the kRelayUnavailable text,
 * while stop does nothing.
 */
#include "src/relay_host/relay_runner.h"

namespace vestrel::relayhost {

void UnavailableRelayRunner::start(const relayhost::RelayConfig &config)
{
    m_state.update([&](relayhost::RelayStatus &status) {
        status = relayhost::RelayStatus{};
        status.enabled = true;
        status.state = "error";
        status.port = config.port;
        status.error = kRelayUnavailable;
    });
}

} // namespace vestrel::relayhost
