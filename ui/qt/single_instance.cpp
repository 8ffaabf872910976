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

TSingleInstance::TRole TSingleInstance::Start(int ackTimeoutMs, int closeWaitMs) {
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    lockFd_ = ::open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ >= 0 && flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            ::close(lockFd_);
            lockFd_ = -1;
        } else if (ask(ackTimeoutMs) != TAnswer::Closing || !waitForLock(ackTimeoutMs, closeWaitMs)) {
            ::close(lockFd_);
            lockFd_ = -1;
            return TRole::Second;
        }
    }
    // No lock at all (an unwritable folder) still starts the program.
    listen();
    return TRole::First;
}

bool TSingleInstance::waitForLock(int ackTimeoutMs, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return true;  // no lock to be had: start anyway
        if (clock.elapsed() >= timeoutMs) return false;
        QThread::msleep(100);
        // Another start waiting as well got the lock first: it shows the window.
        QLocalSocket probe;
        probe.connectToServer(ServerName());
        if (probe.waitForConnected(50)) {
            probe.abort();
            if (ask(ackTimeoutMs) != TAnswer::Closing) return false;
        }
    }
    return true;
}

void TSingleInstance::listen() {
    // The lock is ours, so a socket file left behind belongs to a process that is gone.
    const QString name = ServerName();
    QLocalServer::removeServer(name);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &TSingleInstance::onConnection);
    if (!server_->listen(name)) qWarning("single instance: cannot listen on %s", qPrintable(name));
}

void TSingleInstance::StopListening() {
    if (server_) server_->close();
}

TSingleInstance::TAnswer TSingleInstance::ask(int ackTimeoutMs) const {
    // The first instance may hold the lock before it listens: retry until the time is up.
    // Nobody listening all that time means it has stopped: it is closing.
    QElapsedTimer clock;
    clock.start();
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(ServerName());
        if (socket.waitForConnected(200)) break;
        socket.abort();
        if (clock.elapsed() >= ackTimeoutMs) return TAnswer::Closing;
        QThread::msleep(50);
    }
    socket.write(kShowRequest);
    if (!socket.waitForBytesWritten(1000)) return TAnswer::Queued;
    // The request is in the socket now; a starting first instance reads it even once we are
    // gone. One that hangs up without an answer has no window left: it is closing.
    while (clock.elapsed() < ackTimeoutMs) {
        if (socket.canReadLine()) return socket.readLine(16) == kAck ? TAnswer::Shown : TAnswer::Queued;
        if (socket.state() == QLocalSocket::UnconnectedState) return TAnswer::Closing;
        if (!socket.waitForReadyRead(int(std::max<qint64>(1, ackTimeoutMs - clock.elapsed())))) {
            if (socket.state() == QLocalSocket::UnconnectedState && !socket.canReadLine())
                return TAnswer::Closing;
            break;
        }
    }
    return socket.canReadLine() && socket.readLine(16) == kAck ? TAnswer::Shown : TAnswer::Queued;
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
            if (raise_ && !raise_()) {
                // No window any more: closing. The asker waits for the lock instead.
                socket->abort();
                StopListening();
                return;
            }
            if (!raise_) ++pending_;
            socket->write(kAck);
            socket->flush();
        }
        // Anything longer than a request is not one of ours.
        if (socket->bytesAvailable() > 64) socket->abort();
    }
}

void TSingleInstance::SetWindowReady(std::function<bool()> raise) {
    raise_ = std::move(raise);
    if (raise_ && pending_ > 0) {
        pending_ = 0;
        raise_();
    }
}

namespace {
QWidget* MainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("kes::TMainFormQuorvinKestrova")) return w;
    return nullptr;
}
}  // namespace

bool TSingleInstance::MainWindowClosing() {
    const QWidget* w = MainWindow();
    return w && w->property(kWindowClosingProperty).toBool();
}

bool TSingleInstance::RaiseMainWindow() {
    QWidget* w = MainWindow();
    if (!w || w->property(kWindowClosingProperty).toBool()) return false;
    BringWindowToFront(*w);
    return true;
}

void BringWindowToFront(QWidget& window) {
    if (window.isMinimized())
        window.showNormal();
    else
        window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace kes
