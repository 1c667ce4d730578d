#include "widget_helpers.h"

#include "widgets/app_style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QStyleFactory>
#include <QTest>

namespace tavro::test {

void applyApplicationLook()
{
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QApplication::setFont(tavro::applicationFont());
    qApp->setStyleSheet(tavro::applicationStyleSheet());
}

bool showActive(QWidget *window, const QSize &size)
{
    window->resize(size);
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

QString screenshotDir()
{
    const QString build = qEnvironmentVariable("TAVRO_BUILD_DIR");
    const QString dir
        = (build.isEmpty() ? QDir::currentPath() : build) + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

QString saveScreenshot(QWidget *widget, const QString &name)
{
    if (!widget)
        return {};
    QWidget *window = widget->window();
    if (!window->isVisible())
        window->show();
    // Two rounds: layouts settle after the first polish, style sheets after the second.
    for (int i = 0; i < 2; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    const QString path = screenshotDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!window->grab().save(path))
        return {};
    return path;
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

bool isShown(const QWidget *widget)
{
    return widget && widget->isVisible();
}

void typeInto(QLineEdit *field, const QString &text)
{
    if (!field)
        return;
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

void click(QAbstractButton *button)
{
    if (button)
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

QStringList visibleTexts(const QWidget *root)
{
    QStringList texts;
    if (!root)
        return texts;
    for (const QLabel *l : root->findChildren<QLabel *>())
        if (l->isVisible() && !l->text().isEmpty())
            texts << l->text();
    for (const QAbstractButton *b : root->findChildren<QAbstractButton *>())
        if (b->isVisible() && !b->text().isEmpty())
            texts << QStringLiteral("[%1]").arg(b->text());
    return texts;
}

QRect rectIn(const QWidget *widget, const QWidget *ancestor)
{
    if (!widget || !ancestor)
        return {};
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

} // namespace tavro::test
