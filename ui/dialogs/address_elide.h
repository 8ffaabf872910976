#pragma once
// Cut texts in lists and grids: an address loses its middle, keeping the host and the page's own
// name, so rows of one site still read apart; any other text loses its end. Image-only cells
// show their image centred.
#include "ui/dialogs/cell_image.h"

class QAbstractItemView;

namespace kes {

class TAddressElideDelegate : public TCellImageDelegate {
public:
    using TCellImageDelegate::TCellImageDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// An address: a text starting with "http://" or "https://".
bool IsAddressText(const QString& text);

// Gives the view the delegate (the view owns it).
void ElideAddressesInTheMiddle(QAbstractItemView* view);

}  // namespace kes
