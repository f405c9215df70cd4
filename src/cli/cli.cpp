// The whole command line: every command, with the core's stores, relays and event loop.
#include "src/cli/cli.h"

#include "client/store/data_folder.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

namespace vestrel::cli {

int runTask(QCoro::Task<int> task)
{
    // QCoro::waitFor never returns when the coroutine throws: catch inside, rethrow outside.
    std::exception_ptr error;
    const int code = QCoro::waitFor([&]() -> QCoro::Task<int> {
        try {
            co_return co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
            co_return 2;
        }
    }());
    if (error)
        std::rethrow_exception(error);
    return code;
}

QString profileFolder(const Args &args)
{
    const auto data = args.option("data");
    if (!data)
        throw CliError("this command needs --data DIR");
    return store::dataFolder(QString::fromStdString(*data));
}

} // namespace vestrel::cli

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("vestrel");
    QCoreApplication::setOrganizationName("app.vestrel");
    return vestrel::cli::dispatch(argc, argv);
}
