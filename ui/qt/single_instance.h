#pragma once
// One running program per user and data folder. The first start holds a lock file and
// listens on a local socket beside it; a later start asks it to show its window and ends.
// A program that is closing (its window gone, its crawl still being saved) stops listening:
// a start then waits for it to end and runs in its place, so a start is never lost.
// The lock is an flock, so a process killed without clean-up leaves nothing that blocks the
// next start; a stale socket file is replaced by the next first instance.
#include <QObject>
#include <filesystem>
#include <functional>

class QLocalServer;
class QWidget;

namespace kes {

// Set to true on the main window once it is on its way out (a close accepted or waiting for
// the work to stop): a later start then waits for this process to end instead of raising it.
inline constexpr char kWindowClosingProperty[] = "kesClosing";

// Shows the window (restored when minimised), raises and activates it.
void BringWindowToFront(QWidget& window);

class TSingleInstance : public QObject {
    Q_OBJECT
public:
    enum class TRole { First, Second };

    // dir: where the lock and the socket live (RuntimeDir() in the program).
    explicit TSingleInstance(std::filesystem::path dir, QObject* parent = nullptr);
    ~TSingleInstance() override;

    // Takes the lock. First: this process runs the program and listens for later starts.
    // Second: another process holds the lock; this one has asked it to show its window
    // (waiting at most ackTimeoutMs for its answer) and should end. When the holder is
    // closing, waits up to closeWaitMs for it to end and then is the first.
    TRole Start(int ackTimeoutMs = 3000, int closeWaitMs = 60000);

    // First instance: raise shows the window, or returns false when the program is closing.
    // Requests that came before are handled now; until this is called they wait, so a start
    // during start-up is not lost. Once raise returns false, this one stops listening.
    void SetWindowReady(std::function<bool()> raise);

    // The program is closing: later starts wait for it to end instead of asking it.
    void StopListening();

    // Show requests received so far (for tests and logs).
    int RequestCount() const { return requests_; }

    std::filesystem::path LockPath() const;
    // The socket's name for QLocalServer/QLocalSocket: the full path beside the lock, or a
    // short name in the temporary folder when that path is too long for a socket.
    QString ServerName() const;

    // The window of this process whose class is the main window's; shown, raised, activated.
    // False when there is none, or it is closing (it is then left as it is).
    static bool RaiseMainWindow();
    // The main window is on its way out (kWindowClosingProperty).
    static bool MainWindowClosing();

private:
    // What the holder of the lock did with a show request.
    enum class TAnswer { Shown, Queued, Closing };

    void onConnection();
    void onRequest();
    TAnswer ask(int ackTimeoutMs) const;
    bool waitForLock(int ackTimeoutMs, int timeoutMs);
    void listen();

    std::filesystem::path dir_;
    int lockFd_ = -1;
    QLocalServer* server_ = nullptr;
    std::function<bool()> raise_;
    int pending_ = 0;
    int requests_ = 0;
};

}  // namespace kes
