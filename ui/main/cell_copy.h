#pragma once
// What a copy of a grid's or list's cell puts on the clipboard: the number itself where the cell
// groups it for reading ("2389" where it shows "2,389" or "2 389"), so that it pastes as a number
// into a spreadsheet or a search box; any other cell as it shows.
#include <QAbstractItemModel>
#include <QString>

#include "ui/dialogs/clipboard_text.h"

namespace kes {

// The role a model answers with a cell's copy text. Models that do not answer it are copied as
// they show.
inline constexpr int kCopyTextRole = Qt::UserRole + 2;
// A cell's copy text, or its shown text where the model has none.
QString CellCopyText(const QAbstractItemModel& model, const QModelIndex& index);

// Ctrl+C in any item view of the program without a copy command of its own copies the focused
// cell's copy text, where Qt's own copy would take the shown text. Installed once per program.
void InstallCellCopy();

}  // namespace kes
