#pragma once
// The windows of the web-analytics lists: search queries (TQmaKeywords), URLs (TQmaURLList),
// each with a CSV export, and the "Connecting..." window shown while an account connects.
#include <QDialog>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "analysis/qma_data.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace kes {

// The rows of one list, as the list requests give them (one text per column).
class TQmaListWindow : public QDialog {
    Q_OBJECT
public:
    TQmaMode Mode() const { return mode_; }
    void SetMode(TQmaMode mode);  // rebuilds the columns
    // Suggested file name of the export, without extension.
    QString ExportName;

    void Clear();
    void AddRow(const std::vector<std::string>& cells);
    void SetRows(const std::vector<std::vector<std::string>>& rows);
    int RowCount() const;
    QTreeWidget* List() const { return list_; }
    QPushButton* ExportButton() const { return btnExport_; }
    // Writes the rows with their column captions; false with the reason on failure.
    bool ExportCSV(const QString& fileName, QString& error) const;

protected:
    TQmaListWindow(QWidget* parent, const char* objectName);
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    struct Column {
        const char* Caption;  // a language key when it begins with "name"
        int Width;
        bool Right;
    };
    virtual std::vector<Column> Columns(TQmaMode mode) const = 0;
    void UpdateExportButton();

    QTreeWidget* list_;
    QPushButton* btnExport_;

private:
    void ExportClicked();
    // No column sorted: the rows in the service's order, and the next click sorts ascending.
    void UnsortedRows();
    TQmaMode mode_ = qmaYNDWebmaster;
};

// Queries: Webmaster (query, id hidden, shows, clicks, average positions), Metrika (phrase,
// visits, users, bounce rate, depth, duration), Search Console (query, page, clicks,
// impressions, CTR, position).
class TQmaKeywords : public TQmaListWindow {
    Q_OBJECT
public:
    explicit TQmaKeywords(QWidget* parent = nullptr);
    TQmaHostRec Host;

protected:
    std::vector<Column> Columns(TQmaMode mode) const override;
};

// URLs: Webmaster (URL, last access, title), Search Console (URL, clicks, impressions, CTR,
// position). A double-click opens the URL in the browser.
class TQmaURLList : public TQmaListWindow {
    Q_OBJECT
public:
    explicit TQmaURLList(QWidget* parent = nullptr);

protected:
    std::vector<Column> Columns(TQmaMode mode) const override;
};

// "Please wait while connecting...": a marquee and Cancel. The cancel handler is the one given
// with the latest Show, so a second connection never calls the first one's handler.
class TQmaWaitLoader : public QDialog {
    Q_OBJECT
public:
    explicit TQmaWaitLoader(QWidget* parent = nullptr);
    // address: what the user opens in a browser to sign in (shown to copy; no browser may start).
    void ShowWith(std::function<void()> onCancel, const std::string& address = {});
    void HideLoader();
    // Cancel, the Escape key and the close button.
    void reject() override;

private:
    // The window keeps one size for what it shows: the height of its rows at its fixed width.
    void FitHeight();
    std::function<void()> onCancel_;
};

// The program's one wait window (created on first use). It sits over the owner's window, so a
// modal dialog that asked does not block its Cancel and takes it along when it goes; it never
// keeps the program running on its own.
void ShowQmaWaitLoader(std::function<void()> onCancel, const std::string& address = {},
                       QWidget* owner = nullptr);
void HideQmaWaitLoader();

}  // namespace kes
