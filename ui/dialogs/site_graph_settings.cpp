/*
 * Shows five settings of the graph in a dialog and keeps them in step with the shared TConfig,
 * which is the one place the values live. LoadFromSettings copies the config into the controls and
 * into opened_, the snapshot that Cancel goes back to. A user's edit travels from a control's
 * signal to Changed, which writes one field and then calls OnChange, whose listener reads the new
 * value from the config. canUpdate_ closes that path while the controls are being filled by code.
 * reject runs it backwards through Apply, restoring the snapshot and reporting the differences.
 */
#include "ui/dialogs/site_graph_settings.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolTip>

#include "foundation/lang_msg.h"

namespace kes {

namespace {
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
}  // namespace

// The controls must exist before ConnectControls uses them, and the start values set while
// building reach no handler because nothing is connected yet. LoadFromSettings comes last and
// replaces those start values with the stored ones.
TGraphSettings::TGraphSettings(TConfig& config, QWidget* parent) : QDialog(parent), config_(config) {
    setObjectName(QStringLiteral("TGraphSettings"));
    setWindowTitle(Q(GetLangMsg("nameVisualizationOpt")));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setModal(false);
    resize(442, 216);
    // The two layouts come back without a parent; addLayout below hands them to the outer layout.
    // The widgets in them already belong to the dialog.
    QGridLayout* grid = BuildControls();
    QHBoxLayout* buttons = BuildButtons();
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(grid);
    outer->addStretch();
    outer->addLayout(buttons);
    ConnectControls();
    LoadFromSettings();
}

// The view mode, the two spacings and the two depths, one labelled row each.
QGridLayout* TGraphSettings::BuildControls() {
    auto* grid = new QGridLayout;
    auto label = [&](const char* name, const std::string& text, int row) {
        auto* l = new QLabel(Q(text), this);
        l->setObjectName(QString::fromLatin1(name));
        grid->addWidget(l, row, 0);
    };
    cbMode = new QComboBox(this);
    cbMode->setObjectName(QStringLiteral("cbMode"));
    // The order of the items is a contract: LoadFromSettings and Changed both take index 1 as
    // grPageRank and anything else as classic.
    cbMode->addItem(Q(GetLangMsg("namePRClassic")));
    cbMode->addItem(QStringLiteral("PageRank"));
    label("lblViewMode", GetLangMsgColon("nameView"), 0);
    grid->addWidget(cbMode, 0, 1);

    auto slider = [&](const char* name) {
        auto* s = new QSlider(Qt::Horizontal, this);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(TGraphSettingRanges::SpacingMin, TGraphSettingRanges::SpacingMax);
        s->setTickPosition(QSlider::TicksBelow);
        // Qt's default page step of 10 would cross the whole range of 1 to 10 in one click on the
        // groove.
        s->setPageStep(1);
        return s;
    };
    trbLevelSpacing = slider("trbLevelSpacing");
    trbLevelSpacing->setValue(3);
    label("lblSevelSpc", GetLangMsg("nameLevelSpc"), 1);
    grid->addWidget(trbLevelSpacing, 1, 1);
    trbNodeSpacing = slider("trbNodeSpacing");
    trbNodeSpacing->setValue(5);
    label("lblNodeSpc", GetLangMsg("nameNodeSpc"), 2);
    grid->addWidget(trbNodeSpacing, 2, 1);

    auto spin = [&](const char* name, int value) {
        auto* s = new QSpinBox(this);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(TGraphSettingRanges::LevelMin, TGraphSettingRanges::LevelMax);
        s->setValue(value);
        return s;
    };
    spinExpandToLevel = spin("spinExpandToLevel", 10);
    label("lblExpand", GetLangMsg("nameExpandToLvl"), 3);
    grid->addWidget(spinExpandToLevel, 3, 1);
    spinTextDisplayDepth = spin("spinTextDisplayDepth", 2);
    label("lblTxtDepth", GetLangMsg("nameTextDispDepth"), 4);
    grid->addWidget(spinTextDisplayDepth, 4, 1);
    return grid;
}

QHBoxLayout* TGraphSettings::BuildButtons() {
    btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel = new QPushButton(Q(GetLangMsg("Cancel")), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    return buttons;
}

// Each change shows at once in the graph; Cancel brings the remembered values back.
void TGraphSettings::ConnectControls() {
    // The handlers pass on which setting changed, not its value; Changed reads that from the
    // control.
    connect(cbMode, &QComboBox::currentIndexChanged, this, [this] { Changed(gsvGraphMode); });
    for (QSlider* s : {trbLevelSpacing, trbNodeSpacing})
        connect(s, &QSlider::valueChanged, this, [this, s](int v) {
            // The tooltip follows the slider even while canUpdate_ is off, since this line runs
            // before Changed makes its test.
            s->setToolTip(QString::number(v));
            Changed(s == trbLevelSpacing ? gsvLevelSpacing : gsvNodeSpacing);
        });
    connect(spinExpandToLevel, &QSpinBox::valueChanged, this, [this] { Changed(gsvExpandToLevel); });
    connect(spinTextDisplayDepth, &QSpinBox::valueChanged, this, [this] { Changed(gsvTextDepth); });
    // OK has nothing to store, as each edit is already in the config.
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &TGraphSettings::reject);
}

TGraphSettings::TValues TGraphSettings::Current() const {
    // The order must match the fields of TValues. Four of them are plain ints, so two swapped here
    // would still compile and Cancel would restore them crosswise.
    return {config_.GraphLevelSpacing, config_.GraphNodeSpacing, config_.GraphExpandToLevel,
            config_.GraphTextDisplayDepth, config_.GraphMode};
}

void TGraphSettings::LoadFromSettings() {
    // setValue emits signals just as a user's edit does. With a stored spacing of 15 the slider
    // stops at 10, and without this guard Changed would write that 10 over the 15.
    canUpdate_ = false;
    // The snapshot takes the raw config values, not the clamped ones on show, so Cancel can put a
    // stored 15 back as 15.
    opened_ = Current();
    // The controls clamp what lies outside their ranges; nothing is written back for that.
    cbMode->setCurrentIndex(config_.GraphMode == grPageRank ? 1 : 0);
    trbLevelSpacing->setValue(config_.GraphLevelSpacing);
    trbNodeSpacing->setValue(config_.GraphNodeSpacing);
    spinExpandToLevel->setValue(config_.GraphExpandToLevel);
    spinTextDisplayDepth->setValue(config_.GraphTextDisplayDepth);
    // A slider set to the value it already has emits no valueChanged, for example a stored 3 on
    // the level slider as built, so the tooltips are filled in here as well.
    for (QSlider* s : {trbLevelSpacing, trbNodeSpacing}) s->setToolTip(QString::number(s->value()));
    canUpdate_ = true;
}

void TGraphSettings::showEvent(QShowEvent* e) {
    // Reloading at each show also renews the snapshot: after OK, a later Cancel goes back to the
    // accepted values and not to older ones.
    LoadFromSettings();
    QDialog::showEvent(e);
}

// Writes just the field named, so changing the mode leaves an out-of-range spacing as it was
// stored. The write comes before OnChange because the listener reads the config.
void TGraphSettings::Changed(TGraphSettingsValue what) {
    if (!canUpdate_) return;
    switch (what) {
        case gsvGraphMode:
            config_.GraphMode = cbMode->currentIndex() == 1 ? grPageRank : grClassic;
            break;
        case gsvLevelSpacing:
            config_.GraphLevelSpacing = trbLevelSpacing->value();
            break;
        case gsvNodeSpacing:
            config_.GraphNodeSpacing = trbNodeSpacing->value();
            break;
        case gsvExpandToLevel:
            config_.GraphExpandToLevel = spinExpandToLevel->value();
            break;
        case gsvTextDepth:
            config_.GraphTextDisplayDepth = spinTextDisplayDepth->value();
            break;
    }
    if (OnChange) OnChange(what);
}

void TGraphSettings::Apply(const TValues& v) {
    // Taken before the fields are overwritten, as the comparisons below need the old values. All
    // five fields are restored before the first report, so a listener never sees a half-restored
    // set.
    const TValues now = Current();
    config_.GraphLevelSpacing = v.LevelSpacing;
    config_.GraphNodeSpacing = v.NodeSpacing;
    config_.GraphExpandToLevel = v.ExpandToLevel;
    config_.GraphTextDisplayDepth = v.TextDepth;
    config_.GraphMode = v.Mode;
    if (!OnChange) return;
    // Report each value that changed back; the expand level last, as it may rebuild the graph.
    if (now.Mode != v.Mode) OnChange(gsvGraphMode);
    if (now.LevelSpacing != v.LevelSpacing) OnChange(gsvLevelSpacing);
    if (now.NodeSpacing != v.NodeSpacing) OnChange(gsvNodeSpacing);
    if (now.TextDepth != v.TextDepth) OnChange(gsvTextDepth);
    if (now.ExpandToLevel != v.ExpandToLevel) OnChange(gsvExpandToLevel);
}

// The config is restored first and the controls are then reloaded from it with canUpdate_ off, so
// nothing is reported twice. An expand level moved from 10 to 12 goes back to 10 with a single
// gsvExpandToLevel report.
void TGraphSettings::reject() {
    Apply(opened_);
    LoadFromSettings();
    QDialog::reject();
}

}  // namespace kes
