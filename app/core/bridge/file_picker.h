#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

namespace tavro {

// An open-file dialog offered by the screens layer, which app_core cannot build itself. The views
// register one at start; without one the desktop back-end has no dialog and picks nothing.
class FilePicker {
public:
    virtual ~FilePicker() = default;
    // `nameFilter` is a Qt name filter list ("Audio Recording (*.m4a *.mp3);;All Files (*)").
    virtual QCoro::Task<std::optional<QString>> pickFile(QString title, QString nameFilter) = 0;

    static std::shared_ptr<FilePicker> current();
    static void setCurrent(std::shared_ptr<FilePicker> picker);
};

} // namespace tavro
