#pragma once
#include "src/cli/args.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace vestrel::cli {

// Runs a coroutine on the event loop until it finishes and returns its exit code.
int runTask(QCoro::Task<int> task);

// The profile folder of --data DIR; a command that needs one fails without it.
QString profileFolder(const Args &args);

} // namespace vestrel::cli
