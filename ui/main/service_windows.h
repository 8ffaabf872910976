#pragma once
// How the service commands show their modal windows: exec() in the program; tests put a
// shower in its place that looks at the window and closes it.
#include <functional>

class QDialog;

namespace kes {

using TServiceWindowShower = std::function<int(QDialog&)>;
// Empty restores exec().
void SetServiceWindowShower(TServiceWindowShower shower);
int ShowServiceWindow(QDialog& window);
// Opens a window of its own (it is deleted once closed) without a nested event loop, and
// hands its result to done. A shower set for tests is used as with ShowServiceWindow.
void OpenServiceWindow(QDialog* window, std::function<void(int result)> done);

}  // namespace kes
