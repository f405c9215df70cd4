// `vestrel-cli --data DIR bridge`: the whole client of one profile, the same core and router as
// the window, spoken as JSON lines. Each line on standard input is a call
// {"id":1,"op":"useApp.boot","args":{}}; its answer and every push of the stores come out as
// one line each on standard output. A bad line is answered with an error line and the session
// goes on; the end of the input ends the session once the calls under way have answered.
#include "src/cli/cli.h"

#include "client/app/profile_core.h"
#include "client/bridge/bridge_router.h"

#include <QCoreApplication>
#include <QCoro/QCoroTimer>
#include <QTimer>

#include <chrono>
#include <iostream>
#include <memory>
#include <thread>

namespace vestrel::cli {
namespace {

// How long the calls still running at the end of the input may take to answer.
constexpr std::chrono::milliseconds kClosingLimit{60'000};
constexpr int kStepMs = 50;

void printLine(const std::string &line)
{
    std::cout << line << '\n';
    std::cout.flush();
}

QCoro::Task<int> bridgeSession(Args args)
{
    app::AccountOptions options;
    options.dataFolder = profileFolder(args);
    options.endpointsFile = args.option("endpoints");
    if (auto relays = args.option("relay"))
        options.relays = splitList(*relays);
    app::ProfileCore core(std::move(options));
    bridge::BridgeRouter &router = core.router();
    QObject::connect(&router, &bridge::BridgeRouter::pushed,
                     [](const QString &message) { printLine(message.toStdString()); });

    // Standard input is read on its own thread; each line is handled on the event loop. The
    // router owns the calls that wait, so the end of the input waits for them there.
    auto ended = std::make_shared<bool>(false);
    QObject receiver;
    std::thread reader([&receiver, ended, &router] {
        std::string line;
        while (std::getline(std::cin, line)) {
            QMetaObject::invokeMethod(
                &receiver,
                [line = std::move(line), &router] {
                    if (line.find_first_not_of(" \t\r") == std::string::npos)
                        return;
                    router.handle(line, [](const std::string &answer) { printLine(answer); });
                },
                Qt::QueuedConnection);
            line.clear();
        }
        QMetaObject::invokeMethod(
            &receiver, [ended] { *ended = true; }, Qt::QueuedConnection);
    });

    while (!*ended) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(kStepMs);
        co_await timer;
    }
    reader.join();
    co_await router.drained(kClosingLimit);
    co_await core.account().settle();
    co_return 0;
}

const CommandRegistrar
    registrar({"bridge",
               "",
               "the profile's whole client over JSON lines: calls in, answers and pushes out",
               {},
               [](const Args &a) { return runTask(bridgeSession(a)); }});

} // namespace
} // namespace vestrel::cli
