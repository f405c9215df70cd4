#pragma once
#include <QMainWindow>

class QWebEngineView;
class QWebEnginePage;
class QWebEngineProfile;

namespace vestrel::host {

// The one main window: the page in a web view. Closing hides it while a tray icon can bring it
// back; without a tray, a hidden window could never return, so closing then ends the program.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // The page lives in `profile`, which must outlive the window.
    explicit MainWindow(QWebEngineProfile *profile, QWidget *parent = nullptr);

    QWebEnginePage *page() const;
    void setHideOnClose(bool hide) { m_hideOnClose = hide; }
    // Shown, un-minimised, focused.
    void reveal();

signals:
    // Hidden to the tray or minimised (true), or on screen again (false); told on changes only.
    void concealedChanged(bool concealed);

protected:
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QWebEngineView *m_view;
    void updateConcealed();

    bool m_hideOnClose = false;
    bool m_concealed = false;
};

} // namespace vestrel::host
