/*
 * Builds the settings page for one service and runs its two long operations, the browser sign-in
 * and the connection to a stored token. Either one makes Busy() true, and UpdateControls then
 * turns the buttons off. Their results come back as calls on the main thread, which clear the busy
 * state first, then refresh the page and emit busyChanged(false) followed by the finish signal.
 * Every refresh works the buttons and captions out again from the database, the selection and the
 * name in use, so no separate button state has to be kept in step.
 */
#include "ui/dialogs/token_list_frame.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "analysis/qma_oauth.h"
#include "analysis/qma_tokens.h"
#include "foundation/base.h"
#include "foundation/lang_msg.h"
#include "ui/control/qma_frame_logic.h"
#include "ui/dialogs/control_helpers.h"
#include "ui/dialogs/main_images.h"
#include "ui/dialogs/qma_list_windows.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"

namespace kes {

// The frame keeps a reference to services and a bare pointer to base, so both must outlive it;
// base may be null, which leaves the list empty and the buttons off. LoadNames comes last because
// it ends in UpdateControls, which touches the list, the buttons and the state label.
TfrmTokenList::TfrmTokenList(TQmaMode mode, TAnalyticsServices& services, TBase* base, QWidget* parent)
    : QFrame(parent), mode_(mode), services_(services), base_(base) {
    // The mode's number keeps the pages apart by object name: a mode of value 2 gives
    // "TokenList2".
    setObjectName(QString("TokenList%1").arg(static_cast<int>(mode)));
    edClientID = new QLineEdit(this);
    edClientID->setObjectName("edClientID");
    edClientSecret = new QLineEdit(this);
    edClientSecret->setObjectName("edClientSecret");
    edClientSecret->setEchoMode(QLineEdit::Password);
    grpList = new QGroupBox(LangText("nameTokensList"), this);
    grpList->setObjectName("grpList");
    lstTokens = new QListWidget(grpList);
    lstTokens->setObjectName("lstTokens");
    btnAdd = new QPushButton(LangText("nameAdd"), grpList);
    btnAdd->setObjectName("btnAdd");
    btnRename = new QPushButton(LangText("nameRename"), grpList);
    btnRename->setObjectName("btnRename");
    btnDelete = new QPushButton(LangText("nameRemove"), grpList);
    btnDelete->setObjectName("btnDelete");
    btnConnect = new QPushButton(LangText("nameConnect"), grpList);
    btnConnect->setObjectName("btnConnect");
    // Room for the longer caption it takes for the token in use.
    btnConnect->setMinimumWidth(btnConnect->fontMetrics().horizontalAdvance(LangText("nameConnected")) +
                                btnConnect->iconSize().width() + 24);
    lblState = new QLabel(this);
    lblState->setObjectName("lblState");
    lblState->setWordWrap(true);

    if (IsQmaService(mode)) {
        edClientID->setText(QString::fromStdString(services_.Clients[mode].ClientID));
        edClientSecret->setText(QString::fromStdString(services_.Clients[mode].ClientSecret));
    }
    // textEdited fires for the user's typing but not for setText, so filling the fields above
    // writes nothing back. The identifier's handler also refreshes the buttons, since Add needs a
    // non-empty ClientID.
    connect(edClientID, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (IsQmaService(mode_)) services_.Clients[mode_].ClientID = t.trimmed().toStdString();
        UpdateControls();
    });
    connect(edClientSecret, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (IsQmaService(mode_)) services_.Clients[mode_].ClientSecret = t.trimmed().toStdString();
    });

    auto* client = new QFormLayout;
    client->addRow(LangText("nameClientID") + ":", edClientID);
    client->addRow(LangText("nameClientSecret") + ":", edClientSecret);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {btnAdd, btnRename, btnDelete, btnConnect}) buttons->addWidget(b);
    buttons->addStretch(1);
    auto* inList = new QHBoxLayout(grpList);
    inList->addWidget(lstTokens, 1);
    inList->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(client);
    layout->addWidget(grpList, 1);
    layout->addWidget(lblState);

    PromptText = [this](const QString& caption, const QString& prompt,
                        const QString& text) -> std::optional<QString> {
        return AskTextLine(this, caption, prompt, text);
    };
    OpenBrowser = [](const std::string& url) {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
    };
    connect(btnAdd, &QPushButton::clicked, this, &TfrmTokenList::AddToken);
    connect(btnRename, &QPushButton::clicked, this, &TfrmTokenList::RenameToken);
    connect(btnDelete, &QPushButton::clicked, this, &TfrmTokenList::DeleteToken);
    connect(btnConnect, &QPushButton::clicked, this, &TfrmTokenList::ConnectToken);
    connect(lstTokens, &QListWidget::currentRowChanged, this, &TfrmTokenList::UpdateControls);
    auto* tmrControlsUpdate = new QTimer(this);
    tmrControlsUpdate->setObjectName("tmrControlsUpdate");
    connect(tmrControlsUpdate, &QTimer::timeout, this, &TfrmTokenList::UpdateControls);
    // The name in use and its connection state are read by polling, so a change made elsewhere
    // shows here within about a second.
    tmrControlsUpdate->start(1000);
    LoadNames();
}

TfrmTokenList::~TfrmTokenList() {
    if (flow_) {
        // The window that asked is going (its dialog was closed): the attempt ends with it,
        // and so does its wait window.
        flow_->Cancel();
        HideQmaWaitLoader();
    }
    // Needed explicitly: calls_ is declared after flow_ and so would be destroyed before it, while
    // the worker could still be posting.
    flow_.reset();  // joins its worker, so nothing posts to calls_ after this
}

void TfrmTokenList::LoadNames() {
    // Read before clear(), which drops the current item and the name with it.
    const std::string keep = TokenName();
    lstTokens->clear();
    if (base_ && base_->Ready()) {
        try {
            for (const auto& n : LoadQmaTokenNames(mode_, *base_))
                lstTokens->addItem(QString::fromStdString(n));
        } catch (const std::exception& e) {
            Log(true, e.what());
        }
    }
    SelectToken(keep);
    UpdateControls();
}

int TfrmTokenList::TokenCount() const {
    return lstTokens->count();
}

std::string TfrmTokenList::TokenName() const {
    auto* item = lstTokens->currentItem();
    return item ? item->text().toStdString() : std::string();
}

// A name that is not in the list leaves the selection as it was. The loop does not stop at a
// match, so of equal names the last one ends up selected.
void TfrmTokenList::SelectToken(const std::string& name) {
    for (int i = 0; i < lstTokens->count(); ++i)
        if (lstTokens->item(i)->text().toStdString() == name) lstTokens->setCurrentRow(i);
}

void TfrmTokenList::UpdateControls() {
    const bool db = base_ && base_->Ready();
    const bool selected = !TokenName().empty();
    const bool busy = Busy();
    // IsQmaService is tested before Clients is indexed, so a mode that is no such service never
    // reaches the lookup.
    btnAdd->setEnabled(db && !busy && IsQmaService(mode_) && !services_.Clients[mode_].ClientID.empty());
    btnAdd->setToolTip(btnAdd->isEnabled() ? QString() : LangText("nameClientIDNeeded"));
    btnRename->setEnabled(db && !busy && selected);
    btnDelete->setEnabled(db && !busy && selected);
    btnConnect->setEnabled(db && !busy && selected);
    // Without the check on selected, an empty selection would equal an empty name in use and pass
    // for a connected token.
    const bool inUse = selected && GetQmaTokenName(mode_) == TokenName();
    // A failed connection keeps the name in use; the button then offers to connect again.
    const bool failed = inUse && IsQmaConnected(mode_) == 2;
    const bool connected = inUse && !failed;
    const QString caption = LangText(connected ? "nameConnected" : "nameConnect");
    // This runs every second, so caption and icon are set only when they differ. For the icon,
    // connected with no icon yet compares true with false and sets the tick; not connected with a
    // tick still shown compares false with true and clears it.
    if (btnConnect->text() != caption) btnConnect->setText(caption);
    if (connected != !btnConnect->icon().isNull())
        btnConnect->setIcon(connected ? MainImage(image::Tick) : QIcon());
    lblState->setText(failed ? LangText("nameTokenFailed") : QString());
}

void TfrmTokenList::BringToFront() {
    QWidget* dialog = window();
    // The dialog's owner is restored first, so that the dialog does not come up over a minimized
    // main window.
    QWidget* owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    if (owner && owner->isMinimized()) owner->showNormal();
    if (dialog->isMinimized()) dialog->showNormal();
    dialog->raise();
    dialog->activateWindow();
}

void TfrmTokenList::AddToken() {
    if (!base_ || Busy()) return;
    // From here Busy() is true, because it tests flow_ itself; each way the attempt ends must
    // therefore reset flow_.
    flow_ = std::make_unique<TQmaAddTokenFlow>(mode_, services_, *base_);
    // The flow's worker reports here; calls_ brings it to the main thread, lines batched.
    flow_->OnLog = [this](const std::string& line) { calls_.Post([this, line] { Log(false, line); }); };
    flow_->OnDone = [this](const TQmaAddTokenResult& r) {
        // The result is captured by value, as the worker's reference need not last until the main
        // thread runs this. The reset belongs here too: destroying the flow joins its worker,
        // which the worker cannot do to itself.
        calls_.Post([this, r] {
            HideQmaWaitLoader();
            flow_.reset();  // its worker has handed over the result and ends
            if (r.Ok) {
                LoadNames();
                SelectToken(r.TokenName);
                Log(false, LangText("nameTokenAdded").toStdString() + ": " + r.TokenName);
            } else if (!r.Cancelled) {
                // A cancelled attempt skips both the log and the box, but still ends with
                // addFinished(false).
                Log(true, r.Error);
                MessageBoxes().Show(this, LangText("nameWarning"), QString::fromStdString(r.Error),
                                    TMessageBoxes::Icon::Error);
            }
            UpdateControls();
            emit busyChanged(false);
            BringToFront();
            emit addFinished(r.Ok);
        });
    };
    std::string error;
    const std::string url = flow_->Start(error);
    // An empty address means the sign-in did not start. Busy() is false again before the box
    // appears, and as busyChanged(true) was not yet emitted, no busyChanged(false) or addFinished
    // follows.
    if (url.empty()) {
        flow_.reset();
        Log(true, error);
        MessageBoxes().Show(this, LangText("nameWarning"), QString::fromStdString(error),
                            TMessageBoxes::Icon::Error);
        return;
    }
    emit busyChanged(true);
    UpdateControls();
    // The wait window's cancel callback may be called after this frame is gone; the guarded
    // pointer is then null and the callback does nothing.
    QPointer<TfrmTokenList> self(this);
    ShowQmaWaitLoader(
        [self] {
            if (self) self->CancelAdd();
        },
        url, this);
    OpenBrowser(url);
}

void TfrmTokenList::CancelAdd() {
    // Only asks the flow to stop. flow_ stays set, and the page busy, until the call posted by
    // OnDone clears it.
    if (flow_) flow_->Cancel();
}

void TfrmTokenList::RenameToken() {
    const std::string old = TokenName();
    if (old.empty() || !base_) return;
    auto answer =
        PromptText(LangText("nameRenameToken"), LangText("nameName") + ":", QString::fromStdString(old));
    // A blank name would leave only the service's prefix, which tells the tokens apart no more.
    if (!answer || answer->trimmed().isEmpty()) return;
    const std::string name = QmaRenamedTokenName(mode_, answer->trimmed().toStdString());
    // Compared after QmaRenamedTokenName has built the full stored name, so an answer that leads
    // to the same name writes nothing.
    if (name == old) return;
    if (!RenameQmaToken(old, name, *base_)) {
        Log(true, "Token rename failed");
        return;
    }
    // The name in use follows the rename, but only once the database has accepted it; otherwise
    // the renamed token would no longer show as connected.
    if (GetQmaTokenName(mode_) == old) SetQmaTokenName(mode_, name);
    LoadNames();
    // LoadNames tries to restore the old name, which is no longer listed, so the new one is
    // selected here.
    SelectToken(name);
}

void TfrmTokenList::DeleteToken() {
    const std::string name = TokenName();
    if (name.empty() || !base_) {
        UpdateControls();
        return;
    }
    if (!DeleteQmaToken(name, *base_)) {
        Log(true, "Token delete failed");
        return;
    }
    // Only the stored name goes: the service keeps its token and connection until the next
    // connection, so a running analytics check is not cut off.
    if (GetQmaTokenName(mode_) == name) SetQmaTokenName(mode_, "");
    LoadNames();
}

void TfrmTokenList::ConnectToken() {
    const std::string name = TokenName();
    // The Connect button is off without a selection, so this hint is for direct callers of the
    // method.
    if (name.empty()) {
        MessageBoxes().Show(this, LangText("nameConfirm"),
                            LangText("Please select Token from list to connect"),
                            TMessageBoxes::Icon::Information);
        return;
    }
    if (!base_ || Busy()) return;
    // Set before the signal, so that a listener asking Busy() already gets true.
    connecting_ = true;
    emit busyChanged(true);
    UpdateControls();
    const TQmaMode mode = mode_;
    // A copy, so edits in the client fields during the connection do not reach the running step.
    // base is passed as a pointer and must stay alive until the step ends.
    const TAnalyticsServices services = services_;
    TBase* base = base_;
    struct TResult {
        bool Ok = false;
        std::string Error;
    };
    // Shared by the step, which fills it, and the completion, which reads it, so it lives as long
    // as either needs it.
    auto result = std::make_shared<TResult>();
    connect_.Run([result, mode, services, base,
                  name] { result->Ok = ConnectQmaToken(mode, name, services, *base, result->Error); },
                 [this, result](const std::string& thrown) {
                     connecting_ = false;
                     // Success needs both a true result and no exception. When the step threw, the
                     // exception's text replaces result->Error, which may not have been filled.
                     const bool ok = result->Ok && thrown.empty();
                     const std::string error = thrown.empty() ? result->Error : thrown;
                     const std::string service = GetLangMsg(QmaTabCaptionKey(mode_));
                     if (ok) {
                         Log(false, QmaConnectedOkText(service));
                     } else {
                         // The reason first, then what it means for the service.
                         if (!error.empty()) Log(true, error);
                         const std::string text = QmaConnectErrorText(service);
                         Log(true, text);
                         MessageBoxes().Show(this, LangText("nameWarning"), QString::fromStdString(text),
                                             TMessageBoxes::Icon::Error);
                     }
                     UpdateControls();
                     emit busyChanged(false);
                     emit connectFinished(ok);
                 });
}

}  // namespace kes
