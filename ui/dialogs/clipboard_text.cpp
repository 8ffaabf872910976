/*
 * Puts text on the system clipboard, passing it through NormalizeLineBreaks as UTF-8 on the way.
 */
#include "ui/dialogs/clipboard_text.h"

#include <QApplication>
#include <QClipboard>
#include <QString>

#include "ui/control/page_actions.h"

namespace kes {

void PutOnClipboard(const QString& text) {
    QApplication::clipboard()->setText(QString::fromStdString(NormalizeLineBreaks(text.toStdString())));
}

}  // namespace kes
