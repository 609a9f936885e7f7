#pragma once

#include "platform/core/export.h"
#include "platform/core/settings.h"
#include "platform/os/file_picker.h"

namespace velmora {

// Picks a file with the system's file dialog (the native one where the platform has
// one), window-modal over the active window.
class VELMORA_PLATFORM_EXPORT FileDialogPicker final : public FilePicker {
public:
    // Files larger than maxFileBytes are refused before they are read.
    explicit FileDialogPicker(qint64 maxFileBytes = FilePickerSettings {}.maxFileBytes);
    QCoro::Task<std::optional<PickedFile>> pickOne(FileFilter filter = {}) override;

private:
    qint64 maxFileBytes_;
};

// Reads a chosen file: fails with "file-too-large" when it is larger than maxFileBytes
// (checked before reading, and again while reading, as the file may grow meanwhile)
// and with "file-unreadable" when it cannot be read.
VELMORA_PLATFORM_EXPORT PickedFile readPickedFile(const QString& path, qint64 maxFileBytes);

// The dialog's name filter for a file filter ("Documents (*.pdf *.png)"); empty for
// a filter without extensions.
VELMORA_PLATFORM_EXPORT QString nameFilterFor(const FileFilter& filter);

} // namespace velmora
