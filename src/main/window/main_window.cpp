/*
 * Hosts an AppPage in a web view as the window's central widget, sized 1200×820 and centred on the
 * primary screen when there is one. Show, hide and window-state events all pass through
 * updateConcealed, which compares the new state with the last one reported, so concealedChanged
 * fires only on a real change. Closing either hides the window and ignores the event, or accepts
 * it, depending on what setHideOnClose set beforehand.
 */
#include "src/main/window/main_window.h"

#include "src/main/window/app_page.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWebEngineView>

namespace vestrel::host {

MainWindow::MainWindow(QWebEngineProfile *profile, QWidget *parent)
    : QMainWindow(parent), m_view(new QWebEngineView(this))
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Vestrel"));
    m_view->setPage(new AppPage(profile, m_view)); // owned by the view
    m_view->setContextMenuPolicy(Qt::NoContextMenu);
    setCentralWidget(m_view);
    setMinimumSize(380, 600);
    resize(1200, 820);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

QWebEnginePage *MainWindow::page() const
{
    return m_view->page();
}

void MainWindow::reveal()
{
    show();
    // Only the minimised bit is cleared, so a maximised or full-screen window comes back that way;
    // raise and activateWindow then bring it in front and give it focus.
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}

void MainWindow::updateConcealed()
{
    const bool concealed = !isVisible() || isMinimized();
    // m_concealed starts false, so a window that has never been shown reports nothing until its
    // first hide or minimise.
    if (concealed == m_concealed)
        return;
    m_concealed = concealed;
    emit concealedChanged(concealed);
}

void MainWindow::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    updateConcealed();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    updateConcealed();
}

void MainWindow::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        updateConcealed();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (m_hideOnClose) {
        hide();
        event->ignore();
        return;
    }
    event->accept();
}

} // namespace vestrel::host
