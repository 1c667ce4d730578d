#include "main/theme_setup.h"

#include "widgets/app_style.h"

#include <QApplication>
#include <QFont>
#include <QLocale>
#include <QPalette>
#include <QStyleFactory>

namespace tavro {

namespace {

constexpr QRgb kPrimary = 0xFF2563EB;
constexpr QRgb kSecondary = 0xFF0F172A;
constexpr QRgb kSurface = 0xFFF8FAFC;

} // namespace

void applyApplicationTheme()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app || app->property("tavroThemed").toBool())
        return;
    app->setProperty("tavroThemed", true);

    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication::setApplicationDisplayName(QString());
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);

    QApplication::setFont(applicationFont());

    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(kSurface));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Highlight, QColor::fromRgba(kPrimary));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Button, QColor::fromRgba(kSurface));
    palette.setColor(QPalette::WindowText, QColor::fromRgba(kSecondary));
    palette.setColor(QPalette::Text, QColor::fromRgba(kSecondary));
    palette.setColor(QPalette::Link, QColor::fromRgba(kPrimary));
    QApplication::setPalette(palette);
    app->setStyleSheet(applicationStyleSheet());
}

} // namespace tavro
