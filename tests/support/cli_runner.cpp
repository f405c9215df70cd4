/*
 * Launches the built CLI with the given arguments, environment and standard input, then collects
 * its exit code and both output streams into a CliResult.
 */
#include "support/cli_runner.h"

#include <QProcess>

namespace vestrel::test {

CliResult runCli(const QStringList &args, const QByteArray &input, int timeoutMs, const QProcessEnvironment &env)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VESTREL_CLI_PATH), args);
    CliResult r;
    // If the process does not start within five seconds, the default result is returned: exit code
    // -1 and empty output.
    if (!p.waitForStarted(5000))
        return r;
    p.write(input);
    // Closing the write channel gives the child end-of-input, so a CLI reading standard input to
    // the end can finish.
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        r.err = "timed out";
        return r;
    }
    // A crash reports -1 instead of the exit code Qt holds.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace vestrel::test
