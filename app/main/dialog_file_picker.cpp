/*
 * Opens a window-modal file dialog, awaits its finished signal, and yields the first selected path
 * or nothing when the dialog is cancelled or destroyed.
 */
#include "main/dialog_file_picker.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QFileDialog>
#include <QPointer>

namespace tavro {

QCoro::Task<std::optional<QString>> DialogFilePicker::pickFile(QString title, QString nameFilter)
{
    // The guard turns null if the dialog is destroyed while awaited, for instance with its parent
    // window.
    QPointer<QFileDialog> dialog
        = new QFileDialog(QApplication::activeWindow(), title, QString(), nameFilter);
    // Kept alive after closing so its selection can still be read, then freed by deleteLater
    // below.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Returns at once; the coroutine waits for finished instead of a nested loop.
    dialog->open();
    const auto result = co_await qCoro(dialog.data(), &QFileDialog::finished);
    if (!dialog)
        co_return std::nullopt;
    std::optional<QString> picked;
    if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        picked = dialog->selectedFiles().constFirst();
    dialog->deleteLater();
    co_return picked;
}

} // namespace tavro
