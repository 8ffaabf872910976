#pragma once
// The frame every site tool window shares (the domain tools, keyword density, text relevance,
// server reply): its name, caption, icon and size, the "all / selected projects" choice of the tools
// that check many sites, the credit line of its exports, and a close that first asks the
// running check to end. Each tool adds its own controls and its check.
#include <QDialog>
#include <QSize>
#include <QString>
#include <cstddef>

class QGroupBox;
class QRadioButton;

namespace kes {

class TToolWindow : public QDialog {
    Q_OBJECT
public:
    // icon: the window's place in the main image list.
    TToolWindow(const QString& objectName, const QString& caption, int icon, QSize size, QWidget* parent);

    // The credit line at the end of an export.
    QString GeneratedWith = QStringLiteral("Generated with Kestrova");
    virtual void Check() = 0;
    virtual bool Running() const = 0;

protected:
    // Asks the running check to end: true when the window may close now, false when it closes
    // once the check has ended.
    virtual bool RequestStop() = 0;
    // A close was refused while the check ends (the window may grey out what is stale).
    virtual void CloseRefused() {}
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

    // The options group with the two choices; their counts are shown when showCounts.
    QGroupBox* BuildProjectChoice(std::size_t allCount, std::size_t selectedCount, bool showCounts);
    bool AllProjectsChosen() const;

    QGroupBox* grpOptions_ = nullptr;
    QRadioButton* rbAllProjects_ = nullptr;
    QRadioButton* rbSelectedProjects_ = nullptr;
};

}  // namespace kes
