#pragma once

#include <QWidget>

class QStackedLayout;

namespace tavro {

// The root of the module: applies the theme and shows one screen (route) at a time. It alone
// creates the top-level screens and chooses the route: the session gate first, then the sign-in
// screen or the workspace as the gate decides, the workspace after sign-in, the sign-in screen
// after sign-out.
class TavroDesktopCrmApp : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("TAVRO Desktop Nuvaline");

    explicit TavroDesktopCrmApp(QWidget *parent = nullptr);

    QWidget *currentRoute() const;

    // Process-wide look: fonts, palette, style and locale, and the accessible interfaces the
    // screens rely on; idempotent.
    static void applyTheme();

private:
    void _setRoute(QWidget *next);
    void _showSignIn(const QString &message);
    void _showWorkspace();
    void _showShortcuts();

    QStackedLayout *_stack;
};

} // namespace tavro
