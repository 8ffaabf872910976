#pragma once
// Windows a test saw: every top-level window shown while a ShownWindows lives (however briefly it
// stayed up), and the dialog of a name on show now.
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QObject>
#include <QSet>
#include <QString>
#include <QWidget>

namespace kes::test {

class ShownWindows : public QObject {
public:
    ShownWindows() { qApp->installEventFilter(this); }
    ~ShownWindows() override { qApp->removeEventFilter(this); }
    bool Seen(const QString& name) const { return names_.contains(name); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && o->isWidgetType() && static_cast<QWidget*>(o)->isWindow())
            names_.insert(o->objectName());
        return false;
    }

private:
    QSet<QString> names_;
};

inline QDialog* ShownDialog(const char* name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->objectName() == name) return d;
    return nullptr;
}

}  // namespace kes::test
