#pragma once
// The "Export to Excel" dialog: the result tabs to export as a check list, the target file
// (or a folder when several projects are exported), and two progress bars (tabs, rows of the
// tab being written) while the exporter runs. The exporter gets the dialog in its callback,
// works on a thread of its own, watches ExportProgress() for the stop request and calls
// Completed() on the UI thread when it has finished; until then the dialog cannot be closed:
// Cancel, Escape and the close button only ask the exporter to stop.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;

namespace kes {

struct TExportProgressState;

class TExportForm : public QDialog {
    Q_OBJECT
public:
    explicit TExportForm(QWidget* parent = nullptr);
    explicit TExportForm(TExportProgressState& progress, QWidget* parent = nullptr);

    // Several projects: ask for a folder instead of a file.
    bool MultiMode = false;
    std::function<void(TExportForm&)> OnExportCallBack;
    // The chosen file (one project) or folder (several); empty until chosen.
    QString Path;
    void SetFileName(const QString& name) { fileName_ = name; }

    // Appends a tab, ticked.
    void AddTab(const QString& name, int tabID);
    // The ticked tabs in list order.
    QStringList TabNames() const;
    std::vector<int> TabIDs() const;
    void CheckAll(bool checked);
    // The exporter has finished: the timer stops and the dialog closes.
    void Completed();
    bool Exporting() const;
    void ResetProgress();
    // The label and the bars from the progress state (the timer's work).
    void UpdateProgress();

    // What asks for the target; replaceable so tests can answer.
    using TFileChooser = std::function<QString(QWidget*, const QString& fileName)>;
    using TFolderChooser = std::function<QString(QWidget*)>;
    static void SetChoosers(TFileChooser file, TFolderChooser folder);

    // The export button's work (also for tests).
    void StartExport();

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void Build();

    TExportProgressState& progress_;
    QString fileName_;
    QLabel* lblT1_;
    QToolButton* btnCheckAll_;
    QToolButton* btnUnCheckAll_;
    QListWidget* lstTabs_;
    QLabel* lblProgress_;
    QProgressBar* bar1_;
    QProgressBar* bar2_;
    QPushButton* btnCloseCancel_;
    QPushButton* btnExport_;
    QTimer* timer_;
};

}  // namespace kes
