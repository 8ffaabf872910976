#include "ui/qt/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QWidget>
#include <cerrno>

namespace kes {

namespace {
constexpr char kShowRequest[] = "show\n";
constexpr char kAck[] = "ok\n";
// sun_path holds 108 bytes with its terminator.
constexpr std::size_t kMaxSocketPath = 100;
}  // namespace

TSingleInstance::TSingleInstance(std::filesystem::path dir, QObject* parent)
    : QObject(parent), dir_(std::move(dir)) {}

TSingleInstance::~TSingleInstance() {
    if (server_) server_->close();  // removes the socket file
    if (lockFd_ >= 0) {
        flock(lockFd_, LOCK_UN);
        ::close(lockFd_);
    }
}

std::filesystem::path TSingleInstance::LockPath() const {
    return dir_ / "kestrova.lock";
}

QString TSingleInstance::ServerName() const {
    const std::string path = (dir_ / "kestrova.sock").string();
    if (path.size() <= kMaxSocketPath) return QString::fromStdString(path);
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(path), QCryptographicHash::Sha1).toHex().left(16);
    return QStringLiteral("kestrova-%1-%2").arg(getuid()).arg(QString::fromLatin1(hash));
}

TSingleInstance::TRole TSingleInstance::Start(int ackTimeoutMs) {
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    lockFd_ = ::open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ >= 0 && flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(lockFd_);
        lockFd_ = -1;
        if (held) {
            ask(ackTimeoutMs);
            return TRole::Second;
        }
    }
    // No lock at all (an unwritable folder) still starts the program.
    // The lock is ours, so a socket file left behind belongs to a process that is gone.
    const QString name = ServerName();
    QLocalServer::removeServer(name);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &TSingleInstance::onConnection);
    if (!server_->listen(name)) qWarning("single instance: cannot listen on %s", qPrintable(name));
    return TRole::First;
}

bool TSingleInstance::ask(int ackTimeoutMs) const {
    // The first instance may hold the lock before it listens: retry until the time is up.
    QElapsedTimer clock;
    clock.start();
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(ServerName());
        if (socket.waitForConnected(200)) break;
        socket.abort();
        if (clock.elapsed() >= ackTimeoutMs) return false;
        QThread::msleep(50);
    }
    socket.write(kShowRequest);
    if (!socket.waitForBytesWritten(1000)) return false;
    // The request is in the socket now; the first instance reads it even once we are gone.
    while (clock.elapsed() < ackTimeoutMs) {
        if (socket.canReadLine()) return socket.readLine(16) == kAck;
        if (!socket.waitForReadyRead(int(std::max<qint64>(1, ackTimeoutMs - clock.elapsed())))) break;
    }
    return socket.canReadLine() && socket.readLine(16) == kAck;
}

void TSingleInstance::onConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, &TSingleInstance::onRequest);
        if (socket->bytesAvailable() > 0) onRequest();
    }
}

void TSingleInstance::onRequest() {
    for (QLocalSocket* socket : server_->findChildren<QLocalSocket*>()) {
        while (socket->canReadLine()) {
            const QByteArray line = socket->readLine(16);
            if (line != kShowRequest) {
                socket->abort();
                break;
            }
            ++requests_;
            socket->write(kAck);
            socket->flush();
            if (raise_)
                raise_();
            else
                ++pending_;
        }
        // Anything longer than a request is not one of ours.
        if (socket->bytesAvailable() > 64) socket->abort();
    }
}

void TSingleInstance::SetWindowReady(std::function<void()> raise) {
    raise_ = std::move(raise);
    if (raise_ && pending_ > 0) {
        pending_ = 0;
        raise_();
    }
}

bool TSingleInstance::RaiseMainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->inherits("kes::TMainFormQuorvinKestrova")) continue;
        if (w->isMinimized())
            w->showNormal();
        else
            w->show();
        w->raise();
        w->activateWindow();
        return true;
    }
    return false;
}

}  // namespace kes
