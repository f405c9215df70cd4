#pragma once
#include "src/relay_host/relay_config.h"

namespace vestrel::relayhost {

// Starts and stops the call-relay task. The task reports only through RelayState.
class RelayRunner {
public:
    virtual ~RelayRunner() = default;
    // Stops a running task first, then starts one with this secret and port.
    virtual void start(const relayhost::RelayConfig &config) = 0;
    // Sends the stop signal to the running task, if any.
    virtual void stop() = 0;
};

inline constexpr const char *kRelayUnavailable = "relais pas encore disponible dans cette version";

// Used until this build carries a relay host: a switched-on relay reports why it is not running.
class UnavailableRelayRunner : public RelayRunner {
public:
    explicit UnavailableRelayRunner(relayhost::RelayState &state) : m_state(state) {}
    void start(const relayhost::RelayConfig &config) override;
    void stop() override {}

private:
    relayhost::RelayState &m_state;
};

} // namespace vestrel::relayhost
