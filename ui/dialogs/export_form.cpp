/*
 * Lets the user tick the tabs to export, asks for a file or folder and shows the progress of an
 * export that other code carries out. StartExport passes the form to OnExportCallBack; from then
 * on the two sides share the progress state, from which a timer refreshes the bars and in which
 * the form raises Cancelled. The running timer is also the sign that an export is under way. Until
 * Completed() stops it, closing the dialog only asks for cancellation.
 */
#include "ui/dialogs/export_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "reports/export_progress.h"
#include "ui/dialogs/control_helpers.h"
#include "ui/dialogs/file_dialogs.h"
#include "ui/dialogs/main_images.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"

namespace kes {

namespace {

// Shared by all forms; empty until SetChoosers fills it, and an empty one means that StartExport
// opens the built-in dialog.
TExportForm::TFileChooser& fileChooser() {
    static TExportForm::TFileChooser c;
    return c;
}
TExportForm::TFolderChooser& folderChooser() {
    static TExportForm::TFolderChooser c;
    return c;
}

// A ticked or empty check box as the style draws it, so the buttons match the list's boxes.
QIcon CheckBoxIcon(bool checked) {
    QStyle* st = QApplication::style();
    QStyleOptionButton opt;
    opt.rect = QRect(0, 0, 16, 16);
    opt.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
    QPixmap pm(16, 16);
    // A new pixmap has undefined contents, so it is cleared before the style paints over part of
    // it.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    st->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, &p);
    p.end();
    return QIcon(pm);
}

}  // namespace

void TExportForm::SetChoosers(TFileChooser file, TFolderChooser folder) {
    fileChooser() = std::move(file);
    folderChooser() = std::move(folder);
}

TExportForm::TExportForm(QWidget* parent) : TExportForm(ExportProgress(), parent) {}

// progress is kept by reference and has to outlive the form. ResetProgress comes after Build
// because it uses the bars, the label and the timer.
TExportForm::TExportForm(TExportProgressState& progress, QWidget* parent)
    : QDialog(parent), progress_(progress) {
    Build();
    ResetProgress();
}

void TExportForm::Build() {
    setObjectName("ExportForm");
    setWindowTitle(LangText("Project Exporting"));
    setWindowIcon(MainImage(image::ExportWorkbook));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // One size, as wide as its title needs where a language's title is longer.
    setFixedSize(std::max(333, TitleBarWidth(windowTitle())), 374);
    auto* vl = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    lblT1_ = new QLabel(LangText("Select data to export"), this);
    lblT1_->setObjectName("lblT1");
    top->addWidget(lblT1_, 1);
    btnCheckAll_ = new QToolButton(this);
    btnCheckAll_->setObjectName("btnCheckAll");
    btnCheckAll_->setAutoRaise(true);
    btnCheckAll_->setIcon(CheckBoxIcon(true));
    btnCheckAll_->setToolTip(LangText("Check all"));
    btnUnCheckAll_ = new QToolButton(this);
    btnUnCheckAll_->setObjectName("btnUnCheckAll");
    btnUnCheckAll_->setAutoRaise(true);
    btnUnCheckAll_->setIcon(CheckBoxIcon(false));
    btnUnCheckAll_->setToolTip(LangText("Uncheck all"));
    top->addWidget(btnCheckAll_);
    top->addWidget(btnUnCheckAll_);
    vl->addLayout(top);
    lstTabs_ = new QListWidget(this);
    lstTabs_->setObjectName("lstTabs");
    vl->addWidget(lstTabs_, 1);
    lblProgress_ = new QLabel(this);
    lblProgress_->setObjectName("lblProgress");
    vl->addWidget(lblProgress_);
    bar1_ = new QProgressBar(this);
    bar1_->setObjectName("ProgressBar1");
    bar2_ = new QProgressBar(this);
    bar2_->setObjectName("ProgressBar2");
    for (auto* b : {bar1_, bar2_}) {
        b->setTextVisible(false);
        b->setFixedHeight(17);
        vl->addWidget(b);
    }
    auto* buttons = new QHBoxLayout;
    btnCloseCancel_ = new QPushButton(LangText("Cancel"), this);
    btnCloseCancel_->setObjectName("btnCloseCancel");
    btnExport_ = new QPushButton(LangText("Export"), this);
    btnExport_->setObjectName("btnExport");
    btnExport_->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(btnCloseCancel_);
    buttons->addSpacing(40);
    buttons->addWidget(btnExport_);
    buttons->addStretch(1);
    vl->addLayout(buttons);
    timer_ = new QTimer(this);
    timer_->setObjectName("Timer1");
    timer_->setInterval(200);
    connect(timer_, &QTimer::timeout, this, &TExportForm::UpdateProgress);
    connect(btnCheckAll_, &QToolButton::clicked, this, [this] { CheckAll(true); });
    connect(btnUnCheckAll_, &QToolButton::clicked, this, [this] { CheckAll(false); });
    connect(btnExport_, &QPushButton::clicked, this, &TExportForm::StartExport);
    // One button for two jobs: during an export it only raises Cancelled, and the next timer tick
    // shows the stopping text.
    connect(btnCloseCancel_, &QPushButton::clicked, this, [this] {
        if (Exporting())
            progress_.Cancelled = true;
        else
            close();
    });
    // Nothing to export without a ticked tab.
    connect(lstTabs_, &QListWidget::itemChanged, this,
            [this] { btnExport_->setEnabled(!Exporting() && !TabIDs().empty()); });
}

// The ID travels in the item's user data. Ticking the item raises itemChanged, which enables
// Export as soon as a tab exists.
void TExportForm::AddTab(const QString& name, int tabID) {
    auto* item = new QListWidgetItem(name, lstTabs_);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(Qt::Checked);
    item->setData(Qt::UserRole, tabID);
}

QStringList TExportForm::TabNames() const {
    QStringList r;
    for (int i = 0; i < lstTabs_->count(); ++i)
        if (lstTabs_->item(i)->checkState() == Qt::Checked) r << lstTabs_->item(i)->text();
    return r;
}

// Goes through the list in the same order as TabNames, so equal indexes belong to the same tab as
// long as the ticks stay unchanged.
std::vector<int> TExportForm::TabIDs() const {
    std::vector<int> r;
    for (int i = 0; i < lstTabs_->count(); ++i)
        if (lstTabs_->item(i)->checkState() == Qt::Checked)
            r.push_back(lstTabs_->item(i)->data(Qt::UserRole).toInt());
    return r;
}

void TExportForm::CheckAll(bool checked) {
    for (int i = 0; i < lstTabs_->count(); ++i)
        lstTabs_->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

bool TExportForm::Exporting() const {
    return timer_->isActive();
}

void TExportForm::ResetProgress() {
    progress_.Reset();
    bar1_->setRange(0, 1);
    bar1_->setValue(0);
    bar2_->setRange(0, 1);
    bar2_->setValue(0);
    UpdateProgress();
}

void TExportForm::UpdateProgress() {
    // The counts are read once, so the label and bars agree even if the exporter moves on
    // meanwhile.
    const int tabs = progress_.TabsCount, tabsDone = progress_.TabsDone;
    const int rows = progress_.RowsCount, rowsDone = progress_.RowsDone;
    QString text = LangText("Progress") + ": " + QString::number(tabsDone) + " / " + QString::number(tabs);
    if (Exporting() && progress_.Cancelled) text += "  (" + LangText("Stopping...") + ")";
    lblProgress_->setText(text);
    bar1_->setRange(0, std::max(1, tabs));
    // Capped because QProgressBar ignores values above its maximum: with 5 tabs, a count of 6 is
    // shown as 5.
    bar1_->setValue(std::min(tabsDone, std::max(1, tabs)));
    bar2_->setRange(0, std::max(1, rows));
    bar2_->setValue(std::min(rowsDone, std::max(1, rows)));
}

void TExportForm::StartExport() {
    if (Exporting()) return;
    ResetProgress();
    Path.clear();
    if (MultiMode) {
        Path = folderChooser() ? folderChooser()(this)
                               : QFileDialog::getExistingDirectory(this, LangText("Choose a folder"),
                                                                   SaveDialogStartPath(QString()));
    } else if (fileChooser()) {
        Path = FinishSaveFileName(fileChooser()(this, fileName_), TSaveFileKind::Excel, MessageBoxes(), this);
    } else {
        Path = SaveExcelFileDialog(fileName_, this);
    }
    // An empty path means the choice was cancelled; nothing has been locked yet, so the form stays
    // usable.
    if (Path.isEmpty()) return;
    btnExport_->setEnabled(false);
    lstTabs_->setEnabled(false);
    btnCheckAll_->setEnabled(false);
    btnUnCheckAll_->setEnabled(false);
    progress_.Cancelled = false;
    // From here Exporting() is true. It has to be so before the callback, which may call
    // Completed() before it returns.
    timer_->start();
    UpdateProgress();
    // Whoever runs the export has to call Completed() at the end, after a cancellation too, since
    // that stops the timer and unlocks the controls.
    if (OnExportCallBack) OnExportCallBack(*this);
}

void TExportForm::Completed() {
    // Stopped first, since closeEvent would refuse the close() below while the timer runs.
    timer_->stop();
    UpdateProgress();
    btnExport_->setEnabled(true);
    lstTabs_->setEnabled(true);
    btnCheckAll_->setEnabled(true);
    btnUnCheckAll_->setEnabled(true);
    close();
}

void TExportForm::closeEvent(QCloseEvent* e) {
    if (Exporting()) {
        // The exporter is asked to stop; its Completed() closes the dialog.
        progress_.Cancelled = true;
        UpdateProgress();
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

// Escape reaches a dialog through reject() without a close event, so the same guard is needed
// here.
void TExportForm::reject() {
    if (Exporting()) {
        progress_.Cancelled = true;
        UpdateProgress();
        return;
    }
    QDialog::reject();
}

}  // namespace kes
