#pragma once
// One analytics service's page of the settings: the program's OAuth client for the service
// (its identifier and optional secret), the stored tokens by name, and Add (sign in through the
// browser), Rename, Delete and Connect. Tokens are never shown: only their names. The Connect
// button says when the chosen name is the token in use; a timer keeps that true when the
// connection changes elsewhere.
#include <QFrame>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "analysis/qma_data.h"
#include "foundation/analytics_services.h"
#include "ui/control/background_step.h"
#include "ui/control/main_thread_calls.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace kes {

class TBase;
class TQmaAddTokenFlow;

class TfrmTokenList : public QFrame {
    Q_OBJECT
public:
    // services: the settings being edited (the client fields write into it).
    TfrmTokenList(TQmaMode mode, TAnalyticsServices& services, TBase* base, QWidget* parent = nullptr);
    ~TfrmTokenList() override;

    TQmaMode Mode() const { return mode_; }
    void LoadNames();
    int TokenCount() const;
    std::string TokenName() const;  // the selected name, empty when none
    void SelectToken(const std::string& name);
    bool Busy() const { return flow_ != nullptr || connecting_; }

    void AddToken();
    void RenameToken();
    void DeleteToken();
    void ConnectToken();
    void CancelAdd();

    // Lines for the program's log (never a token or a code).
    std::function<void(bool error, const std::string& text)> OnLog;
    // Replaceable for tests: the prompt (nullopt on Cancel) and opening the sign-in address.
    std::function<std::optional<QString>(const QString& caption, const QString& prompt, const QString& text)>
        PromptText;
    std::function<void(const std::string& url)> OpenBrowser;

signals:
    void busyChanged(bool busy);
    void connectFinished(bool ok);
    void addFinished(bool ok);

private:
    void UpdateControls();
    // The sign-in has ended: the program comes back to the front, out of the browser.
    void BringToFront();
    void Log(bool error, const std::string& text) {
        if (OnLog) OnLog(error, text);
    }

    TQmaMode mode_;
    TAnalyticsServices& services_;
    TBase* base_;
    std::unique_ptr<TQmaAddTokenFlow> flow_;
    bool connecting_ = false;
    TMainThreadCalls calls_;
    TBackgroundStep connect_;  // after calls_ and flow_: ends first
    QLineEdit* edClientID;
    QLineEdit* edClientSecret;
    QGroupBox* grpList;
    QListWidget* lstTokens;
    QPushButton* btnAdd;
    QPushButton* btnRename;
    QPushButton* btnDelete;
    QPushButton* btnConnect;
    QLabel* lblState;
};

}  // namespace kes
