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

}  // namespace kes
