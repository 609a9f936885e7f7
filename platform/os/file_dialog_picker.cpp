#include "platform/os/file_dialog_picker.h"

#include "platform/core/service_error.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

#include <qcoro/qcorosignal.h>

namespace velmora {

QString nameFilterFor(const FileFilter& filter)
{
    if (filter.extensions.isEmpty())
        return {};
    QStringList patterns;
    for (const QString& extension : filter.extensions)
        patterns.append(QStringLiteral("*.") + extension);
    const QString label = filter.label.isEmpty() ? QObject::tr("Files") : filter.label;
    return QStringLiteral("%1 (%2)").arg(label, patterns.join(u' '));
}

QCoro::Task<std::optional<PickedFile>> FileDialogPicker::pickOne(FileFilter filter)
{
    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow());
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (const QString nameFilter = nameFilterFor(filter); !nameFilter.isEmpty())
        dialog->setNameFilter(nameFilter);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QFileDialog::finished);
    if (!dialog)
        co_return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    dialog->deleteLater();
    if (result != QDialog::Accepted || chosen.isEmpty())
        co_return std::nullopt;

    QFile file(chosen.first());
    if (!file.open(QIODevice::ReadOnly))
        throw ServiceError(QStringLiteral("file-unreadable"),
            QStringLiteral("The file %1 could not be read.").arg(QFileInfo(file).fileName()));
    co_return PickedFile { QFileInfo(file).fileName(), file.readAll() };
}

} // namespace velmora
