#include "SingleInstance.h"

#include <QLocalSocket>
#include <QPointer>

#include <unistd.h>
#include <pwd.h>

namespace {

constexpr char kHandled = 'K';
constexpr int kConnectMs = 1000;

}  // namespace

QString SingleInstance::ServerName() {
    const passwd* user = getpwuid(getuid());
    const QString name = user ? QString::fromLocal8Bit(user->pw_name) : QString::number(getuid());
    return QStringLiteral("lqreader-") + name;
}

bool SingleInstance::HandOver(const QByteArray& path, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(ServerName());
    if (!socket.waitForConnected(kConnectMs)) return false;
    socket.write(path);
    socket.write("", 1);  // the terminating zero ends the path
    if (!socket.waitForBytesWritten(kConnectMs)) return false;
    // The reader answers once it has handled the path; a reader that goes away
    // meanwhile has still taken it.
    socket.waitForReadyRead(timeoutMs);
    return true;
}

bool SingleInstance::Listen(std::function<void(const QByteArray&)> handle) {
    m_handle = std::move(handle);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server.listen(ServerName())) {
        // A socket file left by a reader that crashed: nobody answers on it.
        QLocalSocket probe;
        probe.connectToServer(ServerName());
        if (probe.waitForConnected(kConnectMs)) return false;
        QLocalServer::removeServer(ServerName());
        if (!m_server.listen(ServerName())) return false;
    }
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::Accept);
    return true;
}

void SingleInstance::Accept() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const auto end = buffer->indexOf('\0');
            if (end < 0) return;
            const QByteArray path = buffer->left(end);
            buffer->clear();
            QPointer<QLocalSocket> alive(socket);
            if (m_handle) m_handle(path);
            if (alive) {
                alive->write(&kHandled, 1);
                alive->flush();
            }
        });
    }
}
