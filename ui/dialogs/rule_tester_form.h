#pragma once
// The scraping rule tester: fetch a page (or paste its HTML), edit a copy of one rule and run
// it with the crawler's query engine. Nothing done here reaches the rule editor.
#include <QDialog>

#include "foundation/scrap_rules.h"
#include "ui/control/background_step.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace kes {

class TSourceEditor;
struct TTesterRun;

class TfmReqTest : public QDialog {
    Q_OBJECT
public:
    explicit TfmReqTest(QWidget* parent = nullptr);
    ~TfmReqTest() override;

    void SetRule(const TScrapRule& rule);
    const TScrapRule& Rule() const { return rule_; }

    // Fetches the URL on a worker; the HTML editor takes the page when it answers 200.
    void LoadFromURL();
    bool Loading() const { return loading_; }
    // Runs the rule on a worker (a newer-language query may take up to its time limit); the
    // result box takes the answer.
    void DoQuery();
    bool Querying() const { return query_.Busy(); }

signals:
    void loadFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void TypeClicked();
    TScrapQueryType CheckedType() const;
    void FinishLoad(int code, const QString& text, const QString& error);
    void FinishQuery(const TTesterRun& run);
    void SetResultCount(int count);                 // negative: no count
    void ShowCutReason(const std::string& reason);  // empty: hidden

    TScrapRule rule_;
    QLineEdit* edURL;
    QPushButton* btLoadFromURL;
    TSourceEditor* edHTML;
    QPlainTextEdit* edQuery;
    QRadioButton* rbType[5];
    QLineEdit* edAttribute;
    QRadioButton* rgExtract[4];
    QCheckBox* cbChkUnique;
    QPushButton* btDoQuery;
    QPlainTextEdit* edResult;
    QLabel* lbResultCut;
    bool loading_ = false;
    TBackgroundStep fetch_;  // closing the window drops a fetch still running
    TBackgroundStep query_;  // and a query still running
};

}  // namespace kes
