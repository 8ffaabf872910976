#pragma once
#include <QMainWindow>

namespace kes {

// The program's main window. Its object name is the class name the language files use.
class TMainFormQuorvinKestrova : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainFormQuorvinKestrova(QWidget* parent = nullptr);
};

}  // namespace kes
