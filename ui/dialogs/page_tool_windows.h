#pragma once
// The domain tools that check one page (keyword density, text relevance) and the server reply
// tool. Their checks run on workers; the windows show the results.
#include <memory>
#include <string>
#include <vector>

#include "analysis/domain_tools_run.h"
#include "ui/control/detached_step.h"
#include "ui/dialogs/tool_window.h"

class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QTreeWidget;

namespace kes {

class TKeywordDensityCheck;
class TTextRelevanceCheck;
struct TKeywordDensityResult;
struct TTextRelevanceResult;

class TKeywordDensityWindow : public TToolWindow {
    Q_OBJECT
public:
    // checkURL: the focused page (the check starts when shown); else the first selected
    // project's URL is checked at its start address.
    TKeywordDensityWindow(std::string checkURL, std::string firstSelectedProjectURL,
                          QWidget* parent = nullptr);
    ~TKeywordDensityWindow() override;
    // The crawl's agent, for the page's request (the settings' default when empty).
    std::string UserAgent;
    void Check() override;
    bool Running() const override { return step_.Busy(); }
    bool ExportToCSV(const QString& fileName);

protected:
    void showEvent(QShowEvent* event) override;
    // The check is abandoned (its transfer aborted, its result dropped), so closing waits for
    // nothing.
    bool RequestStop() override;

private:
    void Done(const TKeywordDensityResult& r);
    void StopCheck();
    std::string checkURL_, projectURL_, furl_;
    // Shared with the worker, which may outlive the window.
    std::shared_ptr<TKeywordDensityCheck> check_;
    TDetachedStep step_;
    bool started_ = false;
    QPushButton* btnCheck_ = nullptr;
    QPushButton* btnExport_ = nullptr;
    QTreeWidget* list1_ = nullptr;
    QTreeWidget* list2_ = nullptr;
};

class TTextRelevanceWindow : public TToolWindow {
    Q_OBJECT
public:
    explicit TTextRelevanceWindow(QWidget* parent = nullptr);
    ~TTextRelevanceWindow() override;
    void SetURL(const QString& url);
    void Check() override;
    bool Running() const override { return step_.Busy(); }
    bool ExportToCSV(const QString& fileName);

protected:
    bool RequestStop() override;

private:
    void Done(const TTextRelevanceResult& r);
    void StopCheck();
    std::string furl_;
    // Shared with the worker, which may outlive the window.
    std::shared_ptr<TTextRelevanceCheck> check_;
    TDetachedStep step_;
    QLineEdit* edURL_ = nullptr;
    QLineEdit* edQuery_ = nullptr;
    QPushButton* btnCheck_ = nullptr;
    QPushButton* btnExport_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QPlainTextEdit* memTitle_ = nullptr;
    QTextEdit* edContent_ = nullptr;
};

class TServerReplyWindow : public TToolWindow {
    Q_OBJECT
public:
    // checkURL set: that URL alone is checked as soon as the window is shown.
    TServerReplyWindow(std::string checkURL, std::string userAgent, std::vector<std::string> allURLs,
                       std::vector<std::string> selectedURLs, QWidget* parent = nullptr);
    ~TServerReplyWindow() override;
    void Check() override;
    bool Running() const override { return runner_.Running(); }

protected:
    void showEvent(QShowEvent* event) override;
    bool RequestStop() override { return runner_.RequestClose(); }

private:
    void SetRunning(bool running);
    std::string checkURL_, userAgent_;
    std::vector<std::string> allURLs_, selectedURLs_;
    TDomainToolRunner runner_;
    bool started_ = false;
    QPushButton* btnCheck_ = nullptr;
    QPushButton* btnCopyHeaders_ = nullptr;
    QPushButton* btnCopyRedirects_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPlainTextEdit* headersLog_ = nullptr;
    QPlainTextEdit* redirectLog_ = nullptr;
};

}  // namespace kes
