/*
 * Maps a call outcome key to the colour the history draws it in, matching without regard to case.
 */
#include "views/history/disposition_colour.h"

#include "widgets/theme.h"

namespace tavro {

QColor dispositionColour(const QString &disposition)
{
    // Lower-casing first lets "No_Answer" and "no_answer" both take red.
    const QString key = disposition.toLower();
    if (key == QLatin1String("interested") || key == QLatin1String("converted"))
        return theme::color(theme::green600);
    if (key == QLatin1String("callback_requested") || key == QLatin1String("callback"))
        return theme::color(theme::amber600);
    if (key == QLatin1String("busy") || key == QLatin1String("no_answer"))
        return theme::color(theme::red600);
    if (key == QLatin1String("not_interested"))
        return theme::color(theme::slate500);
    return theme::color(theme::primary);
}

} // namespace tavro
