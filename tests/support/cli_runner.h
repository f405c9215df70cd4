#pragma once
#include <QByteArray>
#include <QProcessEnvironment>
#include <QStringList>

namespace vestrel::test {

struct CliResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the built vestrel-cli with arguments and standard input; waits at most `timeoutMs`.
CliResult runCli(const QStringList &args, const QByteArray &input = {}, int timeoutMs = 30000,
                 const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

} // namespace vestrel::test
