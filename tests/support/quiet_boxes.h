#pragma once
// Message boxes that show nothing and answer every question No.
#include "ui/qt/message_boxes.h"

namespace kes::test {

class QuietBoxes : public TMessageBoxes {
public:
    bool AskYesNo(QWidget*, const QString&, const QString&, Icon) override { return false; }
    void Show(QWidget*, const QString&, const QString&, Icon) override {}
};

}  // namespace kes::test
