#pragma once
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

namespace vestrel::host {

// One running program per data folder. The first process holds a lock file and listens on a
// local socket, both named from a hash of the folder's path; a later process on the same
// folder asks it to reveal its window and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(const QString &dataFolder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // True when this process is now the one for the folder.
    bool claim();
    // Asks the running process to reveal its window. Waits a bounded time for it to listen.
    bool askRunningToReveal();
    // Gives the folder up (before a restart starts the next process).
    void release();

    static QString keyFor(const QString &dataFolder);

signals:
    void revealRequested();

private:
    void onConnection();

    QString m_key;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
};

} // namespace vestrel::host
