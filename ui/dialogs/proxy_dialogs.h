#pragma once
// The proxy page's dialogs: the editor of one proxy, and the form for pasting a list.
//  - TProxyEditorDlg: SetProxy(copy in), exec(), on Accepted Proxy() holds the values.
//  - TAddProxyListForm: exec(), on Accepted GetList() gives the pasted lines, every one a proxy.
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
    const TProxy& Proxy() const { return proxy_; }
    void SetProxy(const TProxy& proxy);

protected:
    void accept() override;

private:
    void UpdateControls();

    TProxy proxy_;
    QComboBox* cbType;
    QLineEdit* edHost;
    QSpinBox* spPort;
    QCheckBox* cbUseAuth;
    QLineEdit* edLogin;
    QLineEdit* edPassword;
    QPushButton* BtnOk;
    QPushButton* BtnCancel;
    QLabel* lblError;  // names a host text that is no proxy
};

class TAddProxyListForm : public QDialog {
    Q_OBJECT
public:
    explicit TAddProxyListForm(QWidget* parent = nullptr);
    QStringList GetList() const;

protected:
    // Stays open, naming them, while some lines give no proxy.
    void accept() override;

private:
    QPlainTextEdit* memList;
    QLabel* lblHint;
    QLabel* lblError;
};

}  // namespace kes
