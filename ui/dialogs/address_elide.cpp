/*
 * Chooses where a cell's text is cut by looking at the text itself, so one column can mix both
 * ways.
 */
#include "ui/dialogs/address_elide.h"

#include <QAbstractItemView>

namespace kes {

bool IsAddressText(const QString& text) {
    return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

void TAddressElideDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    // The base call has to come first: it fills option->text, which the test below reads.
    QStyledItemDelegate::initStyleOption(option, index);
    option->textElideMode = IsAddressText(option->text) ? Qt::ElideMiddle : Qt::ElideRight;
}

void ElideAddressesInTheMiddle(QAbstractItemView* view) {
    if (view) view->setItemDelegate(new TAddressElideDelegate(view));
}

}  // namespace kes
