#include "src/main/window/main_window.h"

#include "src/main/window/app_page.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWebEngineView>

namespace vestrel::host {

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), m_view(new QWebEngineView(this))
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Vestrel"));
    m_view->setPage(new AppPage(m_view)); // owned by the view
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
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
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
