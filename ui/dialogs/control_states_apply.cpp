/*
 * Walks a set of states and sets enabled, visible and checked on the matching objects, leaving
 * alone what a state does not name. Apply settles the filter panel first, then the sweep over
 * actions, then the named controls. Named objects come through find, which searches below the root
 * once and afterwards answers from its cache.
 */
#include "ui/dialogs/control_states_apply.h"

#include <QAbstractButton>
#include <QAction>
#include <QWidget>
#include <algorithm>

namespace kes {

namespace {

void applyTo(QObject* o, const TControlState& s) {
    if (auto* a = qobject_cast<QAction*>(o)) {
        if (s.enabled) a->setEnabled(*s.enabled);
        if (s.visible) a->setVisible(*s.visible);
        if (s.checked && a->isCheckable()) a->setChecked(*s.checked);
        return;
    }
    if (auto* w = qobject_cast<QWidget*>(o)) {
        if (s.enabled) w->setEnabled(*s.enabled);
        if (s.visible) w->setVisible(*s.visible);
        if (s.checked)
            if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isCheckable()) b->setChecked(*s.checked);
    }
}

}  // namespace

TControlStateApplier::TControlStateApplier(QObject* root) : root_(root) {}

// A destroyed object turns its cached QPointer null, so the tree is searched again and the entry
// replaced. Misses are not cached, so an object created later is still found.
QObject* TControlStateApplier::find(const std::string& name) {
    auto it = found_.find(name);
    if (it != found_.end() && it->second) return it->second;
    if (!root_) return nullptr;
    QObject* o = root_->findChild<QObject*>(QString::fromStdString(name));
    if (o) found_[name] = o;
    return o;
}

std::vector<std::string> TControlStateApplier::Apply(const TControlStates& states) {
    std::vector<std::string> missing;
    if (!root_) return missing;
    if (QObject* panel = find("pnlFilter"))
        if (auto* w = qobject_cast<QWidget*>(panel)) w->setVisible(states.filterPanelVisible);
    // Actions that have their own entry are skipped here and get their state from the loop below.
    if (states.allActionsEnabled) {
        const auto& always = AlwaysEnabledActions();
        for (QAction* a : root_->findChildren<QAction*>()) {
            const std::string name = a->objectName().toStdString();
            if (!name.starts_with("Action") || states.controls.contains(name)) continue;
            if (std::find(always.begin(), always.end(), name) != always.end()) continue;
            a->setEnabled(*states.allActionsEnabled);
        }
    }
    for (const auto& [name, state] : states.controls) {
        if (QObject* o = find(name))
            applyTo(o, state);
        else
            missing.push_back(name);
    }
    return missing;
}

}  // namespace kes
