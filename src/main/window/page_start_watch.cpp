/*
 * Watches a page's loading and its render process, with one flag shared by both handlers that
 * records whether the page has ever loaded successfully. Before that first success, a failed load
 * or an abnormal end of the render process prints the start-up failure text and asks the event
 * loop to exit with code 1. After it, a failed load is ignored, and an abnormal end only prints a
 * notice to standard error and reloads the page.
 */
#include "src/main/window/page_start_watch.h"

#include "src/main/web_engine_launch.h"

#include <QCoreApplication>
#include <QWebEnginePage>

#include <iostream>
#include <memory>

namespace vestrel::host {

namespace {

void fail(const QString &reason)
{
    std::cerr << webViewFailure(reason).toStdString() << std::endl;
    // exit tells the running event loop to return 1 from its exec, so the program ends through its
    // normal path and not from inside this handler.
    QCoreApplication::exit(1);
}

QString terminationText(QWebEnginePage::RenderProcessTerminationStatus status, int exitCode)
{
    switch (status) {
    case QWebEnginePage::CrashedTerminationStatus:
        return QStringLiteral("le processus de la page s'est arrêté brutalement (code %1)").arg(exitCode);
    case QWebEnginePage::KilledTerminationStatus:
        return QStringLiteral("le processus de la page a été tué (code %1)").arg(exitCode);
    default:
        return QStringLiteral("le processus de la page n'a pas pu démarrer (code %1)").arg(exitCode);
    }
}

} // namespace

void watchPageStart(QWebEnginePage *page)
{
    // Both lambdas outlive this call and must see the same value, so the flag lives on the heap
    // and each connection holds its own copy of the pointer.
    auto loaded = std::make_shared<bool>(false);
    QObject::connect(page, &QWebEnginePage::loadFinished, page, [loaded](bool ok) {
        if (ok) {
            *loaded = true;
        } else if (!*loaded) {
            fail(QStringLiteral("la vue web n'a pas pu charger la page"));
        }
    });
    QObject::connect(page, &QWebEnginePage::renderProcessTerminated, page,
                     [page, loaded](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                         // A normal termination is neither a failure nor a crash, so it triggers
                         // no exit and no reload.
                         if (status == QWebEnginePage::NormalTerminationStatus)
                             return;
                         if (!*loaded) {
                             fail(terminationText(status, exitCode));
                             return;
                         }
                         std::cerr << "Vestrel : " << terminationText(status, exitCode).toStdString()
                                   << " ; la page est rechargée." << std::endl;
                         page->triggerAction(QWebEnginePage::Reload);
                     });
}

} // namespace vestrel::host
