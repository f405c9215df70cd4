#include "src/main/heap_settings.h"

#include <QByteArray>
#include <QtGlobal>

#include <malloc.h>

namespace vestrel::host {

namespace {
struct HeapSetting {
    const char *environment; // read by the C library when a process starts
    int option;              // the same for this process, already running
    int value;
};

constexpr HeapSetting kSettings[] = {
    {"MALLOC_ARENA_MAX", M_ARENA_MAX, 2},
    {"MALLOC_MMAP_THRESHOLD_", M_MMAP_THRESHOLD, 256 * 1024},
    {"MALLOC_TRIM_THRESHOLD_", M_TRIM_THRESHOLD, 1024 * 1024},
};
} // namespace

void tuneHeap()
{
    for (const HeapSetting &setting : kSettings) {
        if (qEnvironmentVariableIsSet(setting.environment))
            continue;
        mallopt(setting.option, setting.value);
        qputenv(setting.environment, QByteArray::number(setting.value));
    }
}

} // namespace vestrel::host
