#pragma once

#include "core/bridge/file_picker.h"

namespace tavro {

// The Linux open-file dialog behind FilePicker: a non-native QFileDialog opened window-modal over
// the active window and awaited, so no nested event loop runs.
class DialogFilePicker final : public FilePicker {
public:
    QCoro::Task<std::optional<QString>> pickFile(QString title, QString nameFilter) override;
};

} // namespace tavro
