#pragma once
// Message boxes that show nothing: QuietBoxes answer every question No, YesBoxes Yes;
// ScriptedBoxes answer as told and keep "caption|text" of every box asked or shown.
#include <QStringList>

#include "ui/qt/message_boxes.h"

namespace kes::test {

class QuietBoxes : public TMessageBoxes {
public:
    bool AskYesNo(QWidget*, const QString&, const QString&, Icon) override { return false; }
    void Show(QWidget*, const QString&, const QString&, Icon) override {}
};

class YesBoxes : public TMessageBoxes {
public:
    bool AskYesNo(QWidget*, const QString&, const QString&, Icon) override { return true; }
    void Show(QWidget*, const QString&, const QString&, Icon) override {}
};

class ScriptedBoxes : public TMessageBoxes {
public:
    explicit ScriptedBoxes(bool answerValue = true) : answer(answerValue) {}
    QStringList shown;
    bool answer;
    bool AskYesNo(QWidget*, const QString& caption, const QString& text, Icon) override {
        shown << caption + "|" + text;
        return answer;
    }
    void Show(QWidget*, const QString& caption, const QString& text, Icon) override {
        shown << caption + "|" + text;
    }
};

}  // namespace kes::test
