#pragma once
// A main window stand-in for controller tests: it keeps the URL field, counts log and state
// changes, keeps the texts of questions and messages, and answers every question with `answer`.
#include <functional>
#include <string>
#include <vector>

#include "ui/control/main_controller.h"

namespace kes::test {

class QuietMainView : public IMainView {
public:
    std::string url;
    int stateChanges = 0;
    int logChanges = 0;
    int pagesChanges = 0;
    int closeRequests = 0;  // a close asked while work ran may complete now
    bool answer = false;
    std::vector<std::string> messages;
    std::function<void(bool)> onShowProgress;  // called as the progress window opens
    std::function<void()> onStatusPanels;      // called as the working status is set
    void LogChanged() override { ++logChanges; }
    void StateChanged() override { ++stateChanges; }
    void ProjectsChanged() override {}
    void CurrentProjectChanged() override {}
    void PagesChanged() override { ++pagesChanges; }
    void StatusPanelsChanged() override {
        if (onStatusPanels) onStatusPanels();
    }
    std::string UrlText() const override { return url; }
    void SetUrlText(const std::string& t) override { url = t; }
    void FocusUrl() override {}
    void ShowProgress(bool cancellable) override {
        if (onShowProgress) onShowProgress(cancellable);
    }
    void HideProgress() override {}
    bool AskYesNo(const std::string&, const std::string& text) override {
        messages.push_back(text);
        return answer;
    }
    bool AskOkCancel(const std::string& caption, const std::string& text) override {
        return AskYesNo(caption, text);
    }
    void ShowMessage(const std::string&, const std::string& text, bool) override { messages.push_back(text); }
    void CloseWindow() override { ++closeRequests; }
    bool MemoryMode() const override { return false; }
};

}  // namespace kes::test
