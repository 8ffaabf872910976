#pragma once
// Teardown apart from the main thread. Destroying a crawl's threads may wait: for a thread to be
// joined, or for the database lock (to finalize statements) while another thread holds it for
// seconds. The main thread hands such objects over and goes on; one thread of the process
// destroys them, in the order they came.
#include <functional>
#include <memory>

namespace kes {

// Runs destroy on the disposer's thread, after everything handed over before.
void DisposeApart(std::function<void()> destroy);

template <class T>
void DisposeApart(std::unique_ptr<T> object) {
    if (!object) return;
    // The queue holds the one share: a copy left here could outlive the disposer's and make
    // the caller the last owner.
    std::shared_ptr<T> held(std::move(object));
    DisposeApart([held = std::move(held)]() mutable { held.reset(); });
}

// The same from inside a call of the object itself (its own end handler): handed over once the
// main loop's current call has returned, so the object is never destroyed under its caller.
template <class T>
void DisposeAfterThisCall(std::unique_ptr<T> object);

// Blocks until everything handed over before the call has been destroyed. At once on the
// disposer's own thread (what came before is done by then).
void WaitForDisposals();

// Posts then to the main loop, tagged with owner, once everything handed over before the call
// has been destroyed.
void AfterDisposals(std::function<void()> then, const void* owner = nullptr);

void PostToMainLoop(std::function<void()> call);

template <class T>
void DisposeAfterThisCall(std::unique_ptr<T> object) {
    if (!object) return;
    std::shared_ptr<T> held(std::move(object));
    PostToMainLoop([held = std::move(held)]() mutable {
        DisposeApart([last = std::move(held)]() mutable { last.reset(); });
    });
}

}  // namespace kes
