#pragma once
#include <QWebEnginePage>

namespace vestrel::host {

// The window's page: it stays on the program's own origin, so nothing else ever sees the bridge.
// Outside links go through `open_url`, never through navigation; a new window the page opens
// (a link's fall-back) is handed to the default browser the same way.
class AppPage : public QWebEnginePage {
    Q_OBJECT
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage *createWindow(WebWindowType type) override;
};

} // namespace vestrel::host
