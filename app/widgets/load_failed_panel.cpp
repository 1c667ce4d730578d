/*
 * Shows a failure in place of a list: a warning icon, a title, a reason and a Retry button, laid
 * out as a centred column or, when compact, as one row with its own tinted background and border.
 * The constructor makes the four children once. After that, _applyLook only rebuilds the layout
 * and style sheet around them, and setCompact calls it only when the form really changes. create
 * ties Retry to a caller's function, and pageAtTop puts a panel at the top of a bare page for a
 * stack.
 */
#include "widgets/load_failed_panel.h"

#include "widgets/icon_label.h"
#include "widgets/shown_text.h"
#include "widgets/theme.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace tavro {

LoadFailedPanel::LoadFailedPanel(const QString &title, QWidget *parent)
    : QFrame(parent),
      _icon(new IconLabel(Icon::Warning, theme::color(theme::red600), 24, this)),
      _title(new QLabel(title, this)),
      _reason(new QLabel(this)),
      _retry(new QPushButton(QStringLiteral("Retry"), this))
{
    setObjectName(QStringLiteral("loadFailedPanel"));
    // Without this attribute the background and border that the compact style sheet sets would not
    // be painted for this QFrame subclass.
    setAttribute(Qt::WA_StyledBackground);
    _title->setObjectName(QStringLiteral("loadFailedTitle"));
    // Plain text: a title or server reason holding markup is shown as its characters, never
    // interpreted.
    _title->setTextFormat(Qt::PlainText);
    _title->setWordWrap(true);
    _reason->setObjectName(QStringLiteral("loadFailedReason"));
    _reason->setTextFormat(Qt::PlainText);
    _reason->setWordWrap(true);
    _retry->setObjectName(QStringLiteral("loadFailedRetryButton"));
    _retry->setAccessibleName(_retry->text());
    _retry->setProperty("role", QStringLiteral("secondary"));
    _retry->setCursor(Qt::PointingHandCursor);
    // Not auto-default, so Enter pressed in a dialog that holds the panel does not press Retry.
    _retry->setAutoDefault(false);
    // A click is forwarded as retryRequested; create connects that signal to the caller's
    // function.
    connect(_retry, &QPushButton::clicked, this, &LoadFailedPanel::retryRequested);
    setAccessibleName(title);
    // _compact starts false and setCompact(false) returns early, so this call is what lays out the
    // full panel the first time.
    _applyLook();
}

LoadFailedPanel *LoadFailedPanel::create(Form form, const QString &title, const QString &objectName,
    QObject *context, std::function<void()> retry)
{
    // Made without a parent: the caller takes ownership, for example by adding it to a layout or
    // passing it to pageAtTop.
    auto *panel = new LoadFailedPanel(title);
    // Replaces the "loadFailedPanel" name the constructor gave; the style sheet selects by type,
    // so the look does not depend on it.
    panel->setObjectName(objectName);
    // Only Form::Panel keeps the centred column; CompactPanel and Strip both get the compact row.
    panel->setCompact(form != Form::Panel);
    if (form == Form::Strip)
        panel->hide();
    // With `context` as receiver, `retry` runs in context's thread, and the connection ends when
    // context is destroyed.
    connect(panel, &LoadFailedPanel::retryRequested, context, std::move(retry));
    return panel;
}

QWidget *LoadFailedPanel::pageAtTop(LoadFailedPanel *panel)
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    // A 12 px top margin and a trailing stretch keep the panel at its natural height at the top
    // instead of growing to fill the page.
    layout->setContentsMargins(0, 12, 0, 0);
    layout->addWidget(panel);
    layout->addStretch(1);
    return page;
}

void LoadFailedPanel::setReason(const QString &reason)
{
    // The label, its visibility and the accessible description all take the shown::line result,
    // not the raw reason. An empty result hides the label, so the title stands alone without a
    // blank gap.
    const QString shown = shown::line(reason);
    _reason->setText(shown);
    _reason->setVisible(!shown.isEmpty());
    setAccessibleDescription(shown);
}

QString LoadFailedPanel::reason() const
{
    // Returns the shown form, which may differ from what was passed to setReason.
    return _reason->text();
}

QString LoadFailedPanel::title() const
{
    return _title->text();
}

void LoadFailedPanel::setCompact(bool compact)
{
    if (_compact == compact)
        return;
    _compact = compact;
    _applyLook();
}

void LoadFailedPanel::_applyLook()
{
    // A widget holds one layout at a time, so the old one must go first; deleting it also deletes
    // its nested layouts but not the widgets, which belong to the panel and are taken up again
    // below.
    delete layout();
    if (_compact) {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(10);
        row->addWidget(_icon, 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(_title);
        texts->addWidget(_reason);
        // Stretch 1 on the texts pushes the Retry button to the right edge of the row.
        row->addLayout(texts, 1);
        row->addWidget(_retry, 0, Qt::AlignVCenter);
        _title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        _reason->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    } else {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 24);
        column->setSpacing(8);
        // Stretches of 1 above and 2 below place the group a little above the vertical middle.
        column->addStretch(1);
        column->addWidget(_icon, 0, Qt::AlignHCenter);
        column->addWidget(_title);
        column->addWidget(_reason);
        column->addSpacing(6);
        column->addWidget(_retry, 0, Qt::AlignHCenter);
        column->addStretch(2);
        _title->setAlignment(Qt::AlignCenter);
        _reason->setAlignment(Qt::AlignCenter);
    }
    using namespace theme;
    // The panel rule is formatted on its own before joining, so the label rule's .arg calls fill
    // only its own %1 to %3. Compact draws the soft-error background and border with a 10 px
    // radius; the full form is transparent so the page shows through. The title is 13 px compact
    // and 15 px full.
    setStyleSheet(
        (_compact ? QStringLiteral("tavro--LoadFailedPanel { background: %1; border: 1px solid %2;"
                                   " border-radius: 10px; }")
                        .arg(css(softErrorBackground), css(softErrorBorder))
                  : QStringLiteral("tavro--LoadFailedPanel { background: transparent; }"))
        + QStringLiteral("QLabel#loadFailedTitle { color: %1; font-size: %2px; font-weight: 700;"
                         " background: transparent; }"
                         "QLabel#loadFailedReason { color: %3; font-size: 12px;"
                         " background: transparent; }")
              .arg(css(slate800))
              .arg(_compact ? 13 : 15)
              .arg(css(slate500)));
}

} // namespace tavro
