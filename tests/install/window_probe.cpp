// Loaded into the installed program (LD_PRELOAD) by install_test.sh: once the main window is
// shown, writes what it shows to $KESTROVA_WINDOW_PROBE_OUT and closes it, so the program ends
// as a user's close would. The program itself is run unchanged.
#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>

namespace {

QMainWindow* shownMainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* main = qobject_cast<QMainWindow*>(w); main && main->isVisible()) return main;
    return nullptr;
}

void report(QMainWindow* window) {
    QFile out(qEnvironmentVariable("KESTROVA_WINDOW_PROBE_OUT"));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    QStringList lines;
    lines << QStringLiteral("title=") + window->windowTitle();
    const QIcon icon = window->windowIcon();
    lines << QStringLiteral("icon=") +
                 (icon.isNull() ? QStringLiteral("none") : QString::number(icon.pixmap(64).width()));
    for (QAction* menu : window->menuBar()->actions()) {
        // The title as read, without its access-key mark ("&&" stays a literal ampersand).
        QString text = menu->text();
        text.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove('&').replace(QChar(1), '&');
        lines << QStringLiteral("menu=") + text;
    }
    out.write((lines.join('\n') + '\n').toUtf8());
}

void watchForWindow() {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        QMainWindow* window = shownMainWindow();
        if (!window) return;
        timer->stop();
        // Let the window finish its first round of events before it is read.
        QTimer::singleShot(500, [] {
            if (QMainWindow* w = shownMainWindow()) {
                report(w);
                w->close();
            }
        });
    });
    timer->start(100);
}

// Runs when the application object is made; the watch starts once its event loop runs.
void startProbe() {
    QMetaObject::invokeMethod(qApp, &watchForWindow, Qt::QueuedConnection);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startProbe)
