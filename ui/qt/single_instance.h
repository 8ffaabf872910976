#pragma once
// One running program per user and data folder. The first start holds a lock file and
// listens on a local socket beside it; a later start asks it to show its window and ends.
// The lock is an flock, so a process killed without clean-up leaves nothing that blocks the
// next start; a stale socket file is replaced by the next first instance.
#include <QObject>
#include <filesystem>
#include <functional>

class QLocalServer;

namespace kes {

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    enum class TRole { First, Second };

    // dir: where the lock and the socket live (RuntimeDir() in the program).
    explicit TSingleInstance(std::filesystem::path dir, QObject* parent = nullptr);
    ~TSingleInstance() override;

    // Takes the lock. First: this process runs the program and listens for later starts.
    // Second: another process holds the lock; this one has asked it to show its window
    // (waiting at most ackTimeoutMs for its answer) and should end.
    TRole Start(int ackTimeoutMs = 3000);

    // First instance: raise shows the window. Requests that came before are handled now;
    // until this is called they wait, so a start during start-up is not lost.
    void SetWindowReady(std::function<void()> raise);

    // Show requests received so far (for tests and logs).
    int RequestCount() const { return requests_; }

    std::filesystem::path LockPath() const;
    // The socket's name for QLocalServer/QLocalSocket: the full path beside the lock, or a
    // short name in the temporary folder when that path is too long for a socket.
    QString ServerName() const;

    // The window of this process whose class is the main window's; shown, raised, activated.
    static bool RaiseMainWindow();

private:
    void onConnection();
    void onRequest();
    bool ask(int ackTimeoutMs) const;

    std::filesystem::path dir_;
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
    std::function<void()> raise_;
    int pending_ = 0;
    int requests_ = 0;
};

}  // namespace kes
