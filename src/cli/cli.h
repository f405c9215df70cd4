#pragma once
#include "src/cli/args.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace vestrel::cli {

// Runs a coroutine on the event loop until it finishes and returns its exit code.
// The command's coroutine owns everything it starts and awaits it, so it outlives its tasks.
int runTask(QCoro::Task<int> task);

// The profile folder of --data DIR; a command that needs one fails without it.
QString profileFolder(const Args &args);

} // namespace vestrel::cli
