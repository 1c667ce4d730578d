/*
 * Helpers for widget tests. They give a screen tested alone the application's theme, style, font
 * and style sheet, and they show and settle windows and drive input through QTest. They also save
 * screenshots and inspect what is drawn: visible texts, texts cut off by their widget's size, and
 * whether part of a line is laid out left to right. Most of them take a null widget and return an
 * empty or false result.
 */
#include "widget_helpers.h"

#include "main/tavro_desktop_crm_app.h"
#include "widgets/app_style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <QTextLayout>

namespace tavro::test {

void applyApplicationLook()
{
    // What the root application applies, so a screen tested alone looks as it does in the app.
    tavro::TavroDesktopCrmApp::applyTheme();
    // Switches to Fusion only when another style is active and the factory can make it; the style
    // sheet is set only when none is set, so a test's own sheet stays.
    if (QApplication::style()->name().compare(QStringLiteral("fusion"), Qt::CaseInsensitive) != 0)
        if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
            QApplication::setStyle(fusion);
    QApplication::setFont(tavro::applicationFont());
    if (qApp->styleSheet().isEmpty())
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
    // Screenshots go to TAVRO_BUILD_DIR/screenshots when that is set, else under the working
    // folder; mkpath creates the folder on every call.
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
    // A hidden window is shown and settled first, so the grab comes after layout and style sheets
    // have been applied.
    if (!window->isVisible())
        window->show();
    settle();
    const QString path = screenshotDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!window->grab().save(path))
        return {};
    return path;
}

void settle()
{
    // Two rounds: layouts settle after the first polish, style sheets after the second.
    for (int i = 0; i < 2; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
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
    // Selecting all and pressing Backspace clears earlier text through real key events, so the
    // field's edit signals fire as they would for typing.
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

void click(QAbstractButton *button)
{
    if (button)
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
}

QString shownText(const QAbstractButton *button)
{
    if (!button)
        return {};
    const QString text = button->text();
    QString shown;
    // Drops mnemonic markers as a button draws its text: a single '&' vanishes and '&&' shows one
    // '&'; "Save && &Close" gives "Save & Close".
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&'))
                shown += text.at(++i);
            continue;
        }
        shown += text.at(i);
    }
    return shown;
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
            texts << QStringLiteral("[%1]").arg(shownText(b));
    return texts;
}

QStringList clippedTexts(const QWidget *root)
{
    QStringList problems;
    if (!root)
        return problems;
    const auto describe = [](const QWidget *w, const QString &text, QSize need) {
        const QString name = w->objectName().isEmpty()
            ? QString::fromLatin1(w->metaObject()->className())
            : w->objectName();
        return QStringLiteral("%1 '%2' needs %3x%4, has %5x%6")
            .arg(name, text)
            .arg(need.width())
            .arg(need.height())
            .arg(w->width())
            .arg(w->height());
    };
    for (const QLabel *l : root->findChildren<QLabel *>()) {
        // Labels showing a pixmap are skipped because their text is not what is drawn.
        if (!l->isVisible() || l->text().isEmpty() || !l->pixmap().isNull())
            continue;
        QSize need = l->minimumSizeHint();
        // A word-wrapped label only needs the height its text takes at its current width, so its
        // width is never reported short; any other label needs its full size hint.
        if (l->wordWrap())
            need = QSize(0, l->heightForWidth(l->width()));
        else
            need = l->sizeHint();
        if (l->width() < need.width() || l->height() < need.height())
            problems << describe(l, l->text(), need);
    }
    for (const QAbstractButton *b : root->findChildren<QAbstractButton *>()) {
        if (!b->isVisible() || b->text().isEmpty())
            continue;
        const QSize need = b->sizeHint();
        if (b->width() < need.width() || b->height() < need.height())
            problems << describe(b, b->text(), need);
    }
    return problems;
}

QRect rectIn(const QWidget *widget, const QWidget *ancestor)
{
    if (!widget || !ancestor)
        return {};
    // Maps the widget's top-left corner into the ancestor's coordinates and keeps the widget's own
    // size.
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

QString withoutIsolates(QString text)
{
    // Isolates, embeddings and the marks that fence them.
    text.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 0x2066 && u <= 0x2069) || (u >= 0x202A && u <= 0x202E) || u == 0x200E;
    });
    return text;
}

bool drawnLeftToRight(const QString &line, const QString &part)
{
    // Uses the first occurrence of part in line; if part is absent, the answer is false.
    const qsizetype start = line.indexOf(part);
    if (start < 0)
        return false;
    QTextLayout layout(line, QApplication::font());
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    // A very wide line keeps the whole text on one line, so x positions along it can be compared.
    textLine.setLineWidth(100000);
    layout.endLayout();
    qreal previous = -1;
    for (qsizetype i = start; i < start + part.size(); ++i) {
        // The left edge of each character, whichever way its run goes.
        const qreal here = qMin(textLine.cursorToX(int(i)), textLine.cursorToX(int(i + 1)));
        // Each character must start strictly right of the one before. If a starts at x 0 and b at
        // 7, "ab" passes; drawn reversed, b at 0 follows a at 7 and the result is false.
        if (here <= previous)
            return false;
        previous = here;
    }
    return true;
}

} // namespace tavro::test
