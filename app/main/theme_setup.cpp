/*
 * Applies the process-wide look once per QApplication: US English locale, Fusion style, the
 * application font, a palette from the theme colours, the style sheet, keyboard rules and
 * accessible interfaces.
 */
#include "main/theme_setup.h"

#include "widgets/app_style.h"
#include "widgets/control_accessibility.h"
#include "widgets/keyboard_rules.h"
#include "widgets/row_accessibility.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QFont>
#include <QLocale>
#include <QPalette>
#include <QStyleFactory>

namespace tavro {

void applyApplicationTheme()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    // Without a QApplication (a bare core application) there are no widgets to style. The property
    // marks a themed application, so later calls return at once.
    if (!app || app->property("tavroThemed").toBool())
        return;
    app->setProperty("tavroThemed", true);

    // Numbers and dates are formatted in US English whatever the system locale is.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication::setApplicationDisplayName(QString());
    // Falls back to the platform style when Fusion is not available.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);

    QApplication::setFont(applicationFont());

    // Starts from the current palette so roles not set below keep their values.
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, theme::color(theme::surface));
    palette.setColor(QPalette::Base, theme::color(theme::white));
    palette.setColor(QPalette::Highlight, theme::color(theme::primary));
    palette.setColor(QPalette::HighlightedText, theme::color(theme::white));
    palette.setColor(QPalette::Button, theme::color(theme::surface));
    palette.setColor(QPalette::WindowText, theme::color(theme::secondary));
    palette.setColor(QPalette::Text, theme::color(theme::secondary));
    palette.setColor(QPalette::Link, theme::color(theme::primary));
    QApplication::setPalette(palette);
    // Set after the palette, so the style sheet is applied over the colours set above.
    app->setStyleSheet(applicationStyleSheet());
    installKeyboardRules(app);
    installRowAccessibility();
    installControlAccessibility();
}

} // namespace tavro
