// Linked into every test program and benchmark: one started by hand, outside CTest, still has
// every outside channel turned off (CTest names the same file), so no run reaches past loopback.
#include <cstdlib>

namespace {
const bool offline = [] {
    const char *set = std::getenv("VESTREL_ENDPOINTS");
    if (!set || !*set)
        setenv("VESTREL_ENDPOINTS", VESTREL_FIXTURES_DIR "/offline-endpoints.json", 1);
    return true;
}();
} // namespace
