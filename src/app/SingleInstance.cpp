#include "SingleInstance.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QWidget>
#include <unistd.h>

namespace casefolio::app {

namespace {
const QByteArray kRequest = QByteArrayLiteral("front\n");
const QByteArray kAnswer = QByteArrayLiteral("ok\n");

// The same local file under whatever spelling of its path; a server name as written.
QString databaseKey(const QString& databaseName) {
    const QFileInfo file(databaseName);
    if (file.isAbsolute() && file.exists())
        return file.canonicalFilePath();
    return databaseName;
}
} // namespace

QString SingleInstance::serverName(const QString& databaseName) {
    const QByteArray hash =
        QCryptographicHash::hash(databaseKey(databaseName).toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(24);
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return runtime + QStringLiteral("/casefolio-") + QString::fromLatin1(hash);
    return QDir::tempPath() + QStringLiteral("/casefolio-%1-").arg(::getuid()) + QString::fromLatin1(hash);
}

SingleInstance::HandOver SingleInstance::handOver(const QString& databaseName, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(serverName(databaseName));
    if (!socket.waitForConnected(timeoutMs))
        return HandOver::NobodyThere;
    socket.write(kRequest);
    if (!socket.waitForBytesWritten(timeoutMs))
        return HandOver::NoAnswer;
    QByteArray reply;
    while (!reply.contains('\n')) {
        if (!socket.waitForReadyRead(timeoutMs))
            return HandOver::NoAnswer;
        reply += socket.readAll();
    }
    return reply == kAnswer ? HandOver::Done : HandOver::NoAnswer;
}

bool SingleInstance::claim(const QString& databaseName, std::function<void()> bringToFront) {
    m_bringToFront = std::move(bringToFront);
    const QString name = serverName(databaseName);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    for (int attempt = 0; attempt < 3; ++attempt) {
        switch (handOver(databaseName)) {
        case HandOver::Done:
            return false;
        case HandOver::NoAnswer:
            return true; // a program is there but busy: this start goes on on its own
        case HandOver::NobodyThere:
            break;
        }
        if (m_server.listen(name)) {
            connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::answer);
            return true;
        }
        // Nobody there, yet the name is taken: a socket file left by a program that ended without
        // removing it, or a start that listened just now. Asked once more, before it is removed.
        if (m_server.serverError() == QAbstractSocket::AddressInUseError && attempt > 0)
            QLocalServer::removeServer(name);
    }
    return true; // no hand-over possible: this start goes on on its own
}

void SingleInstance::answer() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            if (socket->readLine() == kRequest && m_bringToFront)
                m_bringToFront();
            socket->write(kAnswer);
            socket->flush();
        });
    }
}

void bringToFront(QWidget* mainWindow) {
    if (!mainWindow)
        return;
    mainWindow->setWindowState((mainWindow->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    mainWindow->show();
    mainWindow->raise();
    mainWindow->activateWindow();
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != mainWindow) {
        modal->raise();
        modal->activateWindow();
    }
}

} // namespace casefolio::app
