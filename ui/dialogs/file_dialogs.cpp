/*
 * Gets a file name from the user for an import to read or an export to write, with an empty string
 * meaning no file all along the chain. A save helper supplies its filter and kind to saveDialog,
 * which takes a bare name from the installed chooser or from QFileDialog and hands it to
 * FinishSaveFileName. The folder of a file picked in QFileDialog goes to the settings store, where
 * the next save dialog reads its start path.
 */
#include "ui/dialogs/file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <stdexcept>
#include <system_error>

#include "platform/conf_store.h"
#include "ui/control/save_folder.h"
#include "ui/dialogs/control_helpers.h"
#include "ui/qt/lang_qt.h"
#include "ui/qt/message_boxes.h"

namespace kes {

namespace {

TSaveFileChooser& chooser() {
    static TSaveFileChooser c;
    return c;
}

QString chooseSaveName(QWidget* owner, const QString& fileName, const QString& filter) {
    // An installed chooser replaces the whole step: the start path is not looked up and no folder
    // is remembered.
    if (chooser()) return chooser()(owner, fileName, filter);
    // The overwrite question comes afterwards, about the name with its extension.
    const QString chosen = QFileDialog::getSaveFileName(owner, QString(), SaveDialogStartPath(fileName),
                                                        filter, nullptr, QFileDialog::DontConfirmOverwrite);
    // The folder is stored before the overwrite question, so it is kept even when the user then
    // declines to overwrite.
    RememberSaveFolder(chosen);
    return chosen;
}

QString saveDialog(const QString& fileName, QWidget* owner, const QString& filter, TSaveFileKind kind) {
    QString chosen = chooseSaveName(owner, fileName, filter);
    return FinishSaveFileName(chosen, kind, MessageBoxes(), owner);
}

}  // namespace

QString SaveDialogStartPath(const QString& proposed) {
    const std::string last = TConfStore().Read(kConfLastSaveFolder);
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Four std::string arguments select the other overload, which makes the choice; this one only
    // gathers the candidates.
    return QString::fromStdString(SaveDialogStartPath(proposed.toStdString(), last, docs.toStdString(),
                                                      QDir::homePath().toStdString()));
}

void RememberSaveFolder(const QString& chosen) {
    const std::string folder = FolderOfChosenFile(chosen.toStdString());
    if (folder.empty()) return;
    try {
        TConfStore().Write(kConfLastSaveFolder, folder);
    } catch (const std::invalid_argument&) {
        // A folder name with a line break cannot be kept; the next dialog opens elsewhere.
    } catch (const std::system_error&) {
        // The settings file is read-only: the folder is simply not remembered.
    }
}

QString ChooseSaveFileName(QWidget* owner, const QString& fileName, const QString& filter) {
    return chooseSaveName(owner, fileName, filter);
}

void SetSaveFileChooser(TSaveFileChooser c) {
    chooser() = std::move(c);
}

QString FinishSaveFileName(const QString& chosen, TSaveFileKind kind, TMessageBoxes& boxes, QWidget* owner) {
    // A cancelled dialog ends here, before an extension is put on an empty name.
    if (chosen.isEmpty()) return {};
    QString name = QString::fromStdString(SaveFileNameWithExtension(chosen.toStdString(), kind));
    return ConfirmOverwrite(name, boxes, owner);
}

QString OpenTextFileDialog(QWidget* owner) {
    // The empty directory leaves the starting place to Qt: the remembered save folder is neither
    // used nor changed here.
    return QFileDialog::getOpenFileName(owner, QString(), QString(),
                                        LangText("TXT files") + QStringLiteral(" (*.txt *.xls);;") +
                                            LangText("XML files") + QStringLiteral(" (*.xml)"));
}

QString SaveCSVFileDialog(const QString& fileName, QWidget* owner) {
    return saveDialog(fileName, owner, LangText("CSV files") + QStringLiteral(" (*.csv)"),
                      TSaveFileKind::Csv);
}

QString SaveTextFileDialog(const QString& fileName, QWidget* owner) {
    return saveDialog(fileName, owner, LangText("TXT files") + QStringLiteral(" (*.txt)"),
                      TSaveFileKind::Text);
}

QString SaveExcelFileDialog(const QString& fileName, QWidget* owner) {
    return saveDialog(fileName, owner, LangText("XLS files") + QStringLiteral(" (*.xlsx *.xls)"),
                      TSaveFileKind::Excel);
}

}  // namespace kes
