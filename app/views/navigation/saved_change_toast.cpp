#include "views/navigation/saved_change_toast.h"

#include "core/api/api_service.h"
#include "widgets/theme.h"
#include "widgets/toast.h"

namespace tavro {

bool lastChangeQueued()
{
    return ApiService::instance()->lastWriteQueued;
}

void toastSavedChange(
    QWidget *anyWidgetInWindow, bool queued, const QString &doneText, QRgb doneColour)
{
    // Amber: done as far as the agent goes, but not on the server yet; the sidebar says how many
    // changes wait.
    if (queued)
        Toast::show(anyWidgetInWindow, kQueuedChangeText, theme::color(theme::toastAmber));
    else
        Toast::show(anyWidgetInWindow, doneText, theme::color(doneColour));
}

} // namespace tavro
