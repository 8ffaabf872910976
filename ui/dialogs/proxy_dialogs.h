#pragma once
// The proxy page's dialogs: the editor of one proxy, and the form for pasting a list.
//  - TProxyEditorDlg: SetProxy(copy in), exec(), on Accepted Proxy() holds the values.
//  - TAddProxyListForm: exec(), on Accepted GetList() gives the pasted lines.
#include <QDialog>
#include <QStringList>

#include "foundation/proxy.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace kes {

class TProxyEditorDlg : public QDialog {
    Q_OBJECT
public:
    explicit TProxyEditorDlg(QWidget* parent = nullptr);
    const TProxy& Proxy() const { return FProxy; }
    void SetProxy(const TProxy& proxy);

protected:
    void accept() override;

private:
    void UpdateControls();

    TProxy FProxy;
    QComboBox* cbType;
    QLineEdit* edHost;
    QSpinBox* spPort;
    QCheckBox* cbUseAuth;
    QLineEdit* edLogin;
    QLineEdit* edPassword;
    QPushButton* BtnOk;
    QPushButton* BtnCancel;
};

class TAddProxyListForm : public QDialog {
    Q_OBJECT
public:
    explicit TAddProxyListForm(QWidget* parent = nullptr);
    QStringList GetList() const;

private:
    QPlainTextEdit* memList;
    QLabel* lblHint;
};

}  // namespace kes
