#include "ui/main/main_window.h"

#include <QLabel>

namespace kes {

TMainFormQuorvinKestrova::TMainFormQuorvinKestrova(QWidget* parent) : QMainWindow(parent) {
    setObjectName("TMainFormQuorvinKestrova");
    setWindowTitle("Kestrova");
    resize(1200, 800);
    auto* placeholder = new QLabel(this);
    placeholder->setObjectName("lblWelcome");
    placeholder->setAlignment(Qt::AlignCenter);
    setCentralWidget(placeholder);
}

}  // namespace kes
