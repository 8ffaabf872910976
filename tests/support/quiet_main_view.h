#pragma once
// A main window stand-in for controller tests: it keeps the URL field, counts state changes,
// keeps the texts of questions and messages, and answers every question with No.
#include <string>
#include <vector>

#include "ui/control/main_controller.h"

namespace kes::test {

class QuietMainView : public IMainView {
public:
    std::string url;
    int stateChanges = 0;
    std::vector<std::string> messages;
    void LogChanged() override {}
    void StateChanged() override { ++stateChanges; }
    void ProjectsChanged() override {}
    void CurrentProjectChanged() override {}
    void PagesChanged() override {}
    void StatusPanelsChanged() override {}
    std::string UrlText() const override { return url; }
    void SetUrlText(const std::string& t) override { url = t; }
    void FocusUrl() override {}
    void ShowProgress(bool) override {}
    void HideProgress() override {}
    bool AskYesNo(const std::string&, const std::string& text) override {
        messages.push_back(text);
        return false;
    }
    bool AskOkCancel(const std::string&, const std::string& text) override {
        messages.push_back(text);
        return false;
    }
    void ShowMessage(const std::string&, const std::string& text, bool) override { messages.push_back(text); }
    void CloseWindow() override {}
    bool MemoryMode() const override { return false; }
};

}  // namespace kes::test
