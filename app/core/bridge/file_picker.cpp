/*
 * Keeps the one process-wide FilePicker the views register, empty until setCurrent is called.
 */
#include "core/bridge/file_picker.h"

namespace tavro {

namespace {

std::shared_ptr<FilePicker> &slot()
{
    static std::shared_ptr<FilePicker> picker;
    return picker;
}

} // namespace

std::shared_ptr<FilePicker> FilePicker::current()
{
    return slot();
}

void FilePicker::setCurrent(std::shared_ptr<FilePicker> picker)
{
    slot() = std::move(picker);
}

} // namespace tavro
