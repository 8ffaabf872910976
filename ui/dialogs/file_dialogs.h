#pragma once
// The open and save dialogs of the exports. Each returns a file name, empty when the user
// cancels or declines to overwrite. The extension rule and the overwrite question are asked
// about the name that will really be written, once.
#include <QString>
#include <functional>

#include "foundation/file_names.h"

class QWidget;

namespace kes {

class TMessageBoxes;

QString OpenTextFileDialog(QWidget* owner);
QString SaveCSVFileDialog(const QString& fileName, QWidget* owner);
QString SaveTextFileDialog(const QString& fileName, QWidget* owner);
QString SaveExcelFileDialog(const QString& fileName, QWidget* owner);

// Where a save dialog opens for a proposed name (the last folder saved to, else Documents, else
// home), and the folder to remember once the user chose a file.
QString SaveDialogStartPath(const QString& proposed);
void RememberSaveFolder(const QString& chosen);

// The bare save dialog (or the chooser installed for tests): the chosen name as it stands.
QString ChooseSaveFileName(QWidget* owner, const QString& fileName, const QString& filter);

// What follows the dialog: the extension rule, then ConfirmOverwrite.
QString FinishSaveFileName(const QString& chosen, TSaveFileKind kind, TMessageBoxes& boxes, QWidget* owner);

// The dialog behind the helpers: (owner, initial name, filter) -> chosen name. Replaceable so
// tests can answer it; nullptr restores QFileDialog.
using TSaveFileChooser = std::function<QString(QWidget*, const QString&, const QString&)>;
void SetSaveFileChooser(TSaveFileChooser chooser);

}  // namespace kes
