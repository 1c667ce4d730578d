#pragma once

#include <QString>

class QWidget;

namespace tavro {

class OverlayDialog;

// Screens and dialogs that are not built yet show their title and one line saying so, so that the
// workspace around them can already be used and tested. Each real screen replaces its stand-in in
// place, keeping the class name and constructor.
inline const QString kPageStillToCome = QStringLiteral("This page is still to come.");

// Fills an empty page with a centred title and the still-to-come line.
void buildPlaceholderPage(QWidget *page, const QString &title);

// Fills an overlay dialog with the title, the still-to-come line and a "Close" button.
void buildPlaceholderDialog(OverlayDialog *dialog, const QString &title);

} // namespace tavro
