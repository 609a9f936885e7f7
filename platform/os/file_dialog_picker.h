#pragma once

#include "platform/core/export.h"
#include "platform/os/file_picker.h"

namespace velmora {

// Picks a file with the system's file dialog (the native one where the platform has
// one), window-modal over the active window.
class VELMORA_PLATFORM_EXPORT FileDialogPicker final : public FilePicker {
public:
    QCoro::Task<std::optional<PickedFile>> pickOne(FileFilter filter = {}) override;
};

// The dialog's name filter for a file filter ("Documents (*.pdf *.png)"); empty for
// a filter without extensions.
VELMORA_PLATFORM_EXPORT QString nameFilterFor(const FileFilter& filter);

} // namespace velmora
