#pragma once
// Answering a modal dialog from a test: the dialog is looked for on the event loop until it is up,
// however long the command takes to open it, instead of at a fixed time after the command.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

namespace kes::test {

// Runs act once on the first visible modal dialog of type T, looked for every 20 ms for up to ms.
// Keep the returned timer for as long as the dialog may come: it stops looking when destroyed.
template <class T>
[[nodiscard]] std::unique_ptr<QTimer> WhenModal(std::function<void(T*)> act, int ms = 60000) {
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(20);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    QTimer* t = timer.get();
    QObject::connect(t, &QTimer::timeout, [t, clock, ms, act = std::move(act)] {
        if (auto* d = qobject_cast<T*>(QApplication::activeModalWidget()); d && d->isVisible()) {
            t->stop();
            act(d);
        } else if (clock->elapsed() > ms) {
            t->stop();  // never came: the test's own checks say what is missing
        }
    });
    timer->start();
    return timer;
}

}  // namespace kes::test
