/*
 * Lets the user pick one existing file through a window-modal QFileDialog and reads it within a
 * size limit. pickOne creates the dialog under the active visible window and turns the FileFilter
 * into a Qt name filter. It awaits DialogWatch's single ended signal rather than the dialog's own,
 * so a dialog destroyed along with its parent still ends the pick, as a cancel. A chosen path goes
 * to readPickedFile, which refuses a file over maxFileBytes by its reported size and again by the
 * bytes actually read.
 */
#include "platform/os/file_dialog_picker.h"

#include "platform/core/service_error.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

#include <qcoro/qcorosignal.h>

namespace velmora {
namespace {

// Reports the end of a dialog exactly once: when it finishes, or as a cancel when it
// is destroyed first (its parent window closed under it), so a pick never waits forever.
class DialogWatch : public QObject {
    Q_OBJECT

public:
    explicit DialogWatch(QFileDialog* dialog)
    {
        connect(dialog, &QDialog::finished, this, &DialogWatch::report);
        // A dialog that finishes and is later destroyed emits both, and reported_ keeps the second
        // from emitting ended again.
        connect(dialog, &QObject::destroyed, this, [this] { report(QDialog::Rejected); });
    }

signals:
    void ended(int result);

private:
    void report(int result)
    {
        if (!std::exchange(reported_, true))
            emit ended(result);
    }

    bool reported_ = false;
};

QWidget* dialogParent()
{
    // A hidden active window is not used as the parent; a null parent makes the dialog a top-level
    // window.
    QWidget* window = QApplication::activeWindow();
    return window && window->isVisible() ? window : nullptr;
}

} // namespace

QString nameFilterFor(const FileFilter& filter)
{
    // With no extensions no filter is set, and every file is shown.
    if (filter.extensions.isEmpty())
        return {};
    QStringList patterns;
    for (const QString& extension : filter.extensions)
        patterns.append(QStringLiteral("*.") + extension);
    const QString label = filter.label.isEmpty() ? QObject::tr("Files") : filter.label;
    // The label "Images" with extensions png and jpg gives "Images (*.png *.jpg)"; an empty label
    // is shown as the translated "Files".
    return QStringLiteral("%1 (%2)").arg(label, patterns.join(u' '));
}

QCoro::Task<std::optional<PickedFile>> FileDialogPicker::pickOne(FileFilter filter)
{
    // The QPointer turns null if the parent window destroys the dialog while the pick is awaited.
    QPointer<QFileDialog> dialog = new QFileDialog(dialogParent());
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (const QString nameFilter = nameFilterFor(filter); !nameFilter.isEmpty())
        dialog->setNameFilter(nameFilter);
    // Not a child of the dialog, so the watch outlives the dialog's destruction and can still
    // report it.
    auto* watch = new DialogWatch(dialog);
    dialog->open();
    const int result = co_await qCoro(watch, &DialogWatch::ended);
    watch->deleteLater();
    // Once the dialog is gone, there is no selection to read, so the pick counts as cancelled.
    if (!dialog)
        co_return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    dialog->deleteLater();
    if (result != QDialog::Accepted || chosen.isEmpty())
        co_return std::nullopt;

    co_return readPickedFile(chosen.first(), maxFileBytes_);
}

FileDialogPicker::FileDialogPicker(qint64 maxFileBytes)
    : maxFileBytes_(maxFileBytes)
{
}

PickedFile readPickedFile(const QString& path, qint64 maxFileBytes)
{
    QFile file(path);
    const QString name = QFileInfo(file).fileName();
    const auto tooLarge = [&] {
        // The limit is shown in MB to three significant digits: 5242880 bytes prints as 5.
        return ServiceError(QStringLiteral("file-too-large"),
            QStringLiteral("The file %1 is larger than %2 MB and cannot be used.")
                .arg(name)
                .arg(QString::number(double(maxFileBytes) / (1024 * 1024), 'g', 3)));
    };
    // The reported size refuses an oversized file before it is opened.
    if (QFileInfo(file).size() > maxFileBytes)
        throw tooLarge();
    if (!file.open(QIODevice::ReadOnly))
        throw ServiceError(
            QStringLiteral("file-unreadable"), QStringLiteral("The file %1 could not be read.").arg(name));
    // Reading one byte past the limit catches a file that grew after the size check without
    // reading all of it. With a limit of 1048576, a read that returns 1048577 bytes is refused.
    QByteArray bytes = file.read(maxFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        throw ServiceError(
            QStringLiteral("file-unreadable"), QStringLiteral("The file %1 could not be read.").arg(name));
    if (bytes.size() > maxFileBytes)
        throw tooLarge();
    return PickedFile { name, std::move(bytes) };
}

} // namespace velmora

#include "file_dialog_picker.moc"
