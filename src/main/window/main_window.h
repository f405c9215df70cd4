#pragma once
#include <QMainWindow>

class QWebEngineView;
class QWebEnginePage;

namespace vestrel::host {

// The one main window: the page in a web view. Closing hides it while a tray icon can bring it
// back; without a tray, a hidden window could never return, so closing then ends the program.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);

    QWebEnginePage *page() const;
    void setHideOnClose(bool hide) { m_hideOnClose = hide; }
    // Shown, un-minimised, focused.
    void reveal();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QWebEngineView *m_view;
    bool m_hideOnClose = false;
};

} // namespace vestrel::host
