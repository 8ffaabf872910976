#include "ui/dialogs/token_list_frame.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFormLayout>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "analysis/qma_oauth.h"
#include "analysis/qma_tokens.h"
#include "foundation/base.h"
#include "ui/dialogs/control_helpers.h"
#include "ui/dialogs/qma_list_windows.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"

namespace kes {

TfrmTokenList::TfrmTokenList(TQmaMode mode, TAnalyticsServices& services, TBase* base, QWidget* parent)
    : QFrame(parent), mode_(mode), services_(services), base_(base) {
    setObjectName(QString("TokenList%1").arg(static_cast<int>(mode)));
    edClientID = new QLineEdit(this);
    edClientID->setObjectName("edClientID");
    edClientSecret = new QLineEdit(this);
    edClientSecret->setObjectName("edClientSecret");
    edClientSecret->setEchoMode(QLineEdit::Password);
    lbTokens = new QListWidget(this);
    lbTokens->setObjectName("lbTokens");
    btnAdd = new QPushButton(LangText("nameAdd"), this);
    btnAdd->setObjectName("btnAdd");
    btnRename = new QPushButton(LangText("nameRename"), this);
    btnRename->setObjectName("btnRename");
    btnDelete = new QPushButton(LangText("nameRemove"), this);
    btnDelete->setObjectName("btnDelete");
    btnConnect = new QPushButton(LangText("nameConnect"), this);
    btnConnect->setObjectName("btnConnect");
    lblState = new QLabel(this);
    lblState->setObjectName("lblState");
    lblState->setWordWrap(true);

    if (IsQmaService(mode)) {
        edClientID->setText(QString::fromStdString(services_.Clients[mode].ClientID));
        edClientSecret->setText(QString::fromStdString(services_.Clients[mode].ClientSecret));
    }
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
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->addLayout(client, 0, 0, 1, 2);
    grid->addWidget(lbTokens, 1, 0);
    grid->addLayout(buttons, 1, 1);
    grid->addWidget(lblState, 2, 0, 1, 2);
    grid->setRowStretch(1, 1);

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
    connect(lbTokens, &QListWidget::currentRowChanged, this, &TfrmTokenList::UpdateControls);
    LoadNames();
}

TfrmTokenList::~TfrmTokenList() {
    if (flow_) {
        // The window that asked is going (its dialog was closed): the attempt ends with it,
        // and so does its wait window.
        flow_->Cancel();
        HideQmaWaitLoader();
    }
    flow_.reset();  // joins its worker, so nothing posts to calls_ after this
}

void TfrmTokenList::LoadNames() {
    const std::string keep = TokenName();
    lbTokens->clear();
    if (base_ && base_->Ready()) {
        try {
            for (const auto& n : LoadQmaTokenNames(mode_, *base_))
                lbTokens->addItem(QString::fromStdString(n));
        } catch (const std::exception& e) {
            Log(true, e.what());
        }
    }
    SelectToken(keep);
    UpdateControls();
}

int TfrmTokenList::TokenCount() const {
    return lbTokens->count();
}

std::string TfrmTokenList::TokenName() const {
    auto* item = lbTokens->currentItem();
    return item ? item->text().toStdString() : std::string();
}

void TfrmTokenList::SelectToken(const std::string& name) {
    for (int i = 0; i < lbTokens->count(); ++i)
        if (lbTokens->item(i)->text().toStdString() == name) lbTokens->setCurrentRow(i);
}

void TfrmTokenList::UpdateControls() {
    const bool db = base_ && base_->Ready();
    const bool selected = !TokenName().empty();
    const bool busy = Busy();
    btnAdd->setEnabled(db && !busy && IsQmaService(mode_) && !services_.Clients[mode_].ClientID.empty());
    btnAdd->setToolTip(btnAdd->isEnabled() ? QString() : LangText("nameClientIDNeeded"));
    btnRename->setEnabled(db && !busy && selected);
    btnDelete->setEnabled(db && !busy && selected);
    btnConnect->setEnabled(db && !busy && selected);
    const bool active = selected && GetQmaTokenName(mode_) == TokenName();
    const int state = IsQmaConnected(mode_);
    lblState->setText(active && state == 1   ? LangText("nameTokenConnected")
                      : active && state == 2 ? LangText("nameTokenFailed")
                                             : QString());
}

void TfrmTokenList::AddToken() {
    if (!base_ || Busy()) return;
    flow_ = std::make_unique<TQmaAddTokenFlow>(mode_, services_, *base_);
    // The flow's worker reports here; calls_ brings it to the main thread, lines batched.
    flow_->OnLog = [this](const std::string& line) { calls_.Post([this, line] { Log(false, line); }); };
    flow_->OnDone = [this](const TQmaAddTokenResult& r) {
        calls_.Post([this, r] {
            HideQmaWaitLoader();
            flow_.reset();  // its worker has handed over the result and ends
            if (r.Ok) {
                LoadNames();
                SelectToken(r.TokenName);
                Log(false, LangText("nameTokenAdded").toStdString() + ": " + r.TokenName);
            } else if (!r.Cancelled) {
                Log(true, r.Error);
                MessageBoxes().Show(this, LangText("nameWarning"), QString::fromStdString(r.Error),
                                    TMessageBoxes::Icon::Error);
            }
            UpdateControls();
            emit busyChanged(false);
            emit addFinished(r.Ok);
        });
    };
    std::string error;
    const std::string url = flow_->Start(error);
    if (url.empty()) {
        flow_.reset();
        Log(true, error);
        MessageBoxes().Show(this, LangText("nameWarning"), QString::fromStdString(error),
                            TMessageBoxes::Icon::Error);
        return;
    }
    emit busyChanged(true);
    UpdateControls();
    QPointer<TfrmTokenList> self(this);
    ShowQmaWaitLoader(
        [self] {
            if (self) self->CancelAdd();
        },
        url, this);
    OpenBrowser(url);
}

void TfrmTokenList::CancelAdd() {
    if (flow_) flow_->Cancel();
}

void TfrmTokenList::RenameToken() {
    const std::string old = TokenName();
    if (old.empty() || !base_) return;
    auto answer = PromptText(LangText("nameRename"), LangText("nameName") + ":", QString::fromStdString(old));
    if (!answer || answer->trimmed().isEmpty()) return;
    const std::string name = QmaRenamedTokenName(mode_, answer->trimmed().toStdString());
    if (name == old) return;
    if (!RenameQmaToken(old, name, *base_)) {
        Log(true, "Token rename failed");
        return;
    }
    if (GetQmaTokenName(mode_) == old) SetQmaTokenName(mode_, name);
    LoadNames();
    SelectToken(name);
}

void TfrmTokenList::DeleteToken() {
    const std::string name = TokenName();
    if (name.empty() || !base_) return;
    if (!MessageBoxes().AskYesNo(this, LangText("nameConfirm"),
                                 LangText("nameDeleteToken") + "\n" + QString::fromStdString(name),
                                 TMessageBoxes::Icon::Question))
        return;
    if (!DeleteQmaToken(name, *base_)) {
        Log(true, "Token delete failed");
        return;
    }
    if (GetQmaTokenName(mode_) == name) {
        SetQmaTokenName(mode_, "");
        SetQmaToken(mode_, "");
        SetQmaConnected(mode_, 0);
    }
    LoadNames();
}

void TfrmTokenList::ConnectToken() {
    const std::string name = TokenName();
    if (name.empty()) {
        MessageBoxes().Show(this, LangText("nameConfirm"),
                            LangText("Please select Token from list to connect"),
                            TMessageBoxes::Icon::Information);
        return;
    }
    if (!base_ || Busy()) return;
    connecting_ = true;
    emit busyChanged(true);
    UpdateControls();
    const TQmaMode mode = mode_;
    const TAnalyticsServices services = services_;
    TBase* base = base_;
    struct TResult {
        bool Ok = false;
        std::string Error;
    };
    auto result = std::make_shared<TResult>();
    connect_.Run([result, mode, services, base,
                  name] { result->Ok = ConnectQmaToken(mode, name, services, *base, result->Error); },
                 [this, result, name](const std::string& thrown) {
                     connecting_ = false;
                     const bool ok = result->Ok && thrown.empty();
                     const std::string error = thrown.empty() ? result->Error : thrown;
                     if (ok) {
                         Log(false, LangText("nameTokenConnected").toStdString() + ": " + name);
                     } else {
                         Log(true, error);
                         MessageBoxes().Show(
                             this, LangText("nameWarning"),
                             LangText("nameTokenFailed") + "\n" + QString::fromStdString(error),
                             TMessageBoxes::Icon::Error);
                     }
                     UpdateControls();
                     emit busyChanged(false);
                     emit connectFinished(ok);
                 });
}

}  // namespace kes
