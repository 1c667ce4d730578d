#pragma once

#include <QWidget>

class QStackedLayout;

namespace tavro {

// The root of the module: applies the theme and shows one screen (route) at a time. The first route
// is the session gate; later screens replace themselves through replaceRoute.
class TavroDesktopCrmApp : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("TAVRO Desktop Nuvaline");

    explicit TavroDesktopCrmApp(QWidget *parent = nullptr);

    QWidget *currentRoute() const;
    // Swaps `current` (or the screen that contains it) for `next`. When `current` is not inside a
    // root app (a screen shown alone in a test), `next` is deleted and nothing else happens.
    static void replaceRoute(QWidget *current, QWidget *next);

    // Process-wide look: fonts, palette, style and locale; idempotent.
    static void applyTheme();

private:
    void _setRoute(QWidget *next);

    QStackedLayout *_stack;
};

} // namespace tavro
