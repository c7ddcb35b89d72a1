#include "SingleInstance.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>

#include "support/Log.h"

namespace {

constexpr char kHandled = 'K';
constexpr int kConnectMs = 1000;
// How long a start waits for a closing reader to give up its socket.
constexpr int kReplaceTries = 50;
constexpr unsigned long kReplacePauseMs = 100;

// A folder only this user may write to: $XDG_RUNTIME_DIR when it is one.
QString OwnFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (!runtime.isEmpty() && stat(runtime.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == getuid() && (st.st_mode & 077) == 0)
        return QString::fromLocal8Bit(runtime);
    return QDir::tempPath();
}

// Whether `path` is a socket of this user; a name another user made in the
// shared temporary folder must never receive our paths.
bool OwnSocket(const QString& path) {
    struct stat st {};
    return lstat(path.toLocal8Bit().constData(), &st) == 0 && S_ISSOCK(st.st_mode) &&
           st.st_uid == getuid();
}

}  // namespace

QString SingleInstance::ServerName() {
    const passwd* user = getpwuid(getuid());
    const QString name = user ? QString::fromLocal8Bit(user->pw_name) : QString::number(getuid());
    return OwnFolder() + QStringLiteral("/lqreader-") + name;
}

bool SingleInstance::HandOver(const QByteArray& path, int timeoutMs) {
    if (!OwnSocket(ServerName())) return false;
    QLocalSocket socket;
    socket.connectToServer(ServerName());
    if (!socket.waitForConnected(kConnectMs)) return false;
    socket.write(path);
    socket.write("", 1);  // the terminating zero ends the path
    if (!socket.waitForBytesWritten(kConnectMs)) return false;
    if (socket.waitForReadyRead(timeoutMs)) return socket.read(1) == QByteArray(1, kHandled);
    // Still connected: the reader is busy with the path (its start-up splash);
    // it has taken it. Gone without an answer: it refused (it is closing).
    return socket.state() == QLocalSocket::ConnectedState;
}

bool SingleInstance::ListenOrHandOver(const QByteArray& path, Handler handle) {
    m_handle = std::move(handle);
    for (int attempt = 0; attempt < kReplaceTries; ++attempt) {
        if (Listen()) return true;
        if (HandOver(path)) return false;
        // Refused: that reader is closing. Its socket goes with it.
        QThread::msleep(kReplacePauseMs);
    }
    WriteLog("正在关闭的阅读器没有让出单实例套接字：" + ServerName().toStdString());
    return false;
}

bool SingleInstance::Listen() {
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = ServerName();
    if (!m_server.listen(name)) {
        QFileInfo file(name);
        if (file.exists() && !OwnSocket(name)) {
            WriteLog("单实例套接字被占用，本次启动不接收转交的文件：" + name.toStdString());
            return true;
        }
        QLocalSocket probe;
        probe.connectToServer(name);
        if (probe.waitForConnected(kConnectMs)) return false;  // another reader listens
        // Left by a reader that crashed: nobody answers on it.
        QLocalServer::removeServer(name);
        if (!m_server.listen(name)) return true;
    }
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::Accept);
    return true;
}

void SingleInstance::Close() {
    m_server.close();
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
            Reply reply = [alive](bool taken) {
                if (!alive) return;
                if (!taken) {
                    alive->disconnectFromServer();
                    return;
                }
                alive->write(&kHandled, 1);
                alive->flush();
            };
            if (m_handle)
                m_handle(path, std::move(reply));
            else
                reply(false);
        });
    }
}
