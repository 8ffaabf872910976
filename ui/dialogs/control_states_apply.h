#pragma once
// Puts a computed set of control states on a window's widgets and actions, found by their
// objectName under one root. Look-ups are remembered, so applying at every idle pass is cheap.
#include <QObject>
#include <QPointer>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/control/control_states.h"

namespace kes {

class TControlStateApplier {
public:
    explicit TControlStateApplier(QObject* root);

    // Sets what the states name; returns the names that no object under the root carries.
    std::vector<std::string> Apply(const TControlStates& states);

private:
    QObject* find(const std::string& name);

    QPointer<QObject> root_;
    std::unordered_map<std::string, QPointer<QObject>> found_;
};

}  // namespace kes
