#include "src/main/relay_runner.h"

namespace vestrel::host {

void UnavailableRelayRunner::start(const relay::RelayConfig &config)
{
    m_state.update([&](relay::RelayStatus &status) {
        status = relay::RelayStatus{};
        status.enabled = true;
        status.state = "error";
        status.port = config.port;
        status.error = kRelayUnavailable;
    });
}

} // namespace vestrel::host
