/*
 * Builds the lead profile dialog and keeps it in step with the lead's detail from the server. The
 * constructor builds every widget once: a header band, a fixed-width scrolling left column of
 * figure pills, action buttons, info rows, stage chips and notes, and on the right four tabs that
 * a spinner replaces while loading. _redraw then writes all shown values from the listed lead, the
 * fetched _detail, _status, _isLoading and _isSavingNote, and is called after each change of that
 * state. The call, SMS, queue and edit buttons hand the lead to the LeadDetailActions callbacks.
 */
#include "views/leads/lead_detail_dialog.h"

#include "core/api/api_service.h"
#include "core/base/clock.h"
#include "models/shown_values.h"
#include "views/leads/lead_callback_dialog.h"
#include "views/leads/lead_detail_format.h"
#include "views/navigation/local_file_opener.h"
#include "widgets/avatar.h"
#include "widgets/busy_button.h"
#include "widgets/card.h"
#include "widgets/choice_chip.h"
#include "widgets/dialog_finished.h"
#include "widgets/icon_font.h"
#include "widgets/icon_tool_button.h"
#include "widgets/shown_text.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"
#include "widgets/toast.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavro {

using namespace lead_detail;

namespace {

// What the profile shows at most of a server value: a tag, a summary figure, a note.
constexpr int kTagChars = 40;
constexpr int kPillChars = 24;
constexpr int kNoteChars = 2000;

// Labels use plain text, so names and notes from the server are shown literally and never read as
// rich text.
QLabel *plainLabel(const QString &text, const QString &name, const QString &style = {})
{
    auto *label = new QLabel(text);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    if (!style.isEmpty())
        label->setStyleSheet(style);
    return label;
}

// Makes a filled button in the given colour with white icon and text, a dark border when focused
// and grey when disabled.
QPushButton *actionButton(const QString &text, const QString &name, QRgb colour, Icon icon)
{
    auto *button = new QPushButton(text);
    button->setObjectName(name);
    button->setAccessibleName(text);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(36);
    button->setIcon(IconFont::icon(icon, Qt::white, 16));
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background: %1; color: white; border: none; border-radius: 9px;"
        " padding: 0px 10px; font-size: 13px; font-weight: 600; }"
        "QPushButton:focus { border: 2px solid %2; }"
        "QPushButton:disabled { background: %3; color: %4; }")
                              .arg(theme::css(colour), theme::css(theme::slate900),
                                  theme::css(theme::slate300), theme::css(theme::slate100)));
    return button;
}

} // namespace

// Seven stages in chip order. _stageChips is filled in this order, so chip i stands for
// stages().at(i), which the loops in _redraw and _changeStage rely on.
const QList<QPair<QString, QString>> &LeadDetailDialog::stages()
{
    static const QList<QPair<QString, QString>> list {
        { QStringLiteral("new"), QStringLiteral("New") },
        { QStringLiteral("contacted"), QStringLiteral("Contacted") },
        { QStringLiteral("in_progress"), QStringLiteral("In Progress") },
        { QStringLiteral("qualified"), QStringLiteral("Qualified") },
        { QStringLiteral("converted"), QStringLiteral("Converted") },
        { QStringLiteral("unqualified"), QStringLiteral("Unqualified") },
        { QStringLiteral("dnc"), QStringLiteral("DNC") },
    };
    return list;
}

LeadDetailDialog::LeadDetailDialog(LeadModel lead, LeadDetailActions actions, QWidget *opener)
    : OverlayDialog(opener, 1020),
      _lead(std::move(lead)),
      _actions(std::move(actions)),
      _status(_lead.status())
{
    setObjectName(QStringLiteral("leadDetailDialog"));
    setAccessibleName(QStringLiteral("%1 — Complete Profile").arg(shown::line(_lead.fullName())));
    card()->setMaximumHeight(760);
    body()->setSpacing(16);
    body()->addWidget(_buildHeader());

    auto *columns = new QHBoxLayout;
    columns->setSpacing(18);
    auto *leftScroll = new QScrollArea;
    leftScroll->setObjectName(QStringLiteral("detailLeftScroll"));
    leftScroll->setWidget(_buildLeftColumn());
    leftScroll->setWidgetResizable(true);
    leftScroll->setFrameShape(QFrame::NoFrame);
    leftScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The column inside is fixed at 320 wide, and the scroll area is 12 wider, at 332.
    leftScroll->setFixedWidth(320 + 12);
    // Not a stop of its own for Tab: the fields and buttons in it are, and it scrolls to them.
    leftScroll->setFocusPolicy(Qt::NoFocus);
    leftScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    leftScroll->viewport()->setAutoFillBackground(false);
    columns->addWidget(leftScroll);

    // Tabs on the right; while loading a spinner stands in for their contents, the bar stays.
    auto *right = new QVBoxLayout;
    right->setSpacing(0);
    _tabs = new QTabWidget;
    _tabs->setObjectName(QStringLiteral("detailTabs"));
    _tabs->setDocumentMode(true);
    _tabs->setStyleSheet(QStringLiteral(
        "QTabBar::tab { padding: 8px 14px; font-size: 13px; font-weight: 600; color: %1;"
        " border: none; border-bottom: 2px solid transparent; }"
        "QTabBar::tab:selected { color: %2; border-bottom: 2px solid %2; }"
        "QTabWidget::pane { border: none; }")
                             .arg(theme::css(theme::slate500), theme::css(theme::primary)));
    // Four empty pages; _redraw writes their titles with counts.
    for (int i = 0; i < 4; ++i)
        _tabs->addTab(new QWidget, QString());
    // Page 0 of the stack is the tab widget and page 1 the spinner; _redraw picks between them by
    // _isLoading.
    _tabStack = new QStackedWidget;
    auto *loading = new QWidget;
    auto *loadingLayout = new QVBoxLayout(loading);
    _tabSpinner = new Spinner(loading, 30, theme::color(theme::primary));
    _tabSpinner->setObjectName(QStringLiteral("detailTabsSpinner"));
    loadingLayout->addWidget(_tabSpinner, 0, Qt::AlignCenter);
    _tabStack->addWidget(_tabs);
    _tabStack->addWidget(loading);
    right->addWidget(_tabStack, 1);
    columns->addLayout(right, 1);
    body()->addLayout(columns, 1);
    // qMin(760, 640) gives 640, so the card stays between 640 and 760 tall.
    card()->setMinimumHeight(qMin(760, 640));

    // _noteEdit already exists here, since _buildLeftColumn ran while the scroll area was filled.
    setFocusProxy(_noteEdit);
    // The first redraw fills everything from the listed lead with no detail yet, and _loadDetail
    // then shows the spinner and fetches. _redraw must not run before the header and column are
    // built, since it writes to their labels.
    _redraw();
    _loadDetail();
}

QWidget *LeadDetailDialog::_buildHeader()
{
    auto *band = new QFrame;
    band->setObjectName(QStringLiteral("detailHeader"));
    band->setStyleSheet(
        QStringLiteral("QFrame#detailHeader { background: %1; border-radius: 12px; }")
            .arg(theme::css(theme::infoBackground)));
    auto *row = new QHBoxLayout(band);
    row->setContentsMargins(16, 12, 12, 12);
    row->setSpacing(14);
    row->addWidget(new Avatar(Avatar::initialOf(_lead.firstName(), QStringLiteral("C")),
        theme::color(theme::primary), 48));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel *title
        = plainLabel(QStringLiteral("%1 — Complete Profile").arg(shown::line(_lead.fullName())),
            QStringLiteral("detailTitle"));
    title->setProperty("role", QStringLiteral("heading"));
    texts->addWidget(title);
    // A missing or empty company shows as "Individual".
    const QString company = _lead.company().value_or(QString()).isEmpty()
        ? QStringLiteral("Individual")
        : *_lead.company();
    // The label keeps its fixed part, company and masked phone, in the "base" property. _redraw
    // rebuilds the text from it each time, so campaign and category tags do not pile up across
    // redraws.
    _headerTags = plainLabel(QString(), QStringLiteral("detailSubtitle"));
    _headerTags->setProperty("role", QStringLiteral("subtitle"));
    _headerTags->setProperty("base", QStringLiteral("%1 • %2").arg(company, _lead.maskedPhone()));
    texts->addWidget(_headerTags);
    row->addLayout(texts, 1);

    QToolButton *refresh = iconToolButton(Icon::Refresh, theme::color(theme::slate700), 22,
        QStringLiteral("Refresh Timeline"), QStringLiteral("detailRefreshButton"));
    connect(refresh, &QToolButton::clicked, this, [this] { _loadDetail(); });
    row->addWidget(refresh, 0, Qt::AlignTop);
    QToolButton *close = iconToolButton(Icon::Close, theme::color(theme::slate700), 22,
        QStringLiteral("Close"), QStringLiteral("detailCloseButton"));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    row->addWidget(close, 0, Qt::AlignTop);
    return band;
}

// Each pill is stored in _kpis under its name, which _setKpi later looks up; its background and
// border are the same colour at alpha 20 and 70.
QWidget *LeadDetailDialog::_kpiPill(const QString &name, QRgb colour)
{
    auto *pill = plainLabel(QString(), QStringLiteral("detailKpi_") + name);
    const QColor c = theme::color(colour);
    pill->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3;"
                                       " border-radius: 10px; padding: 6px 10px; font-size: 13px;"
                                       " font-weight: 700; }")
                            .arg(theme::css(c), theme::css(theme::withAlpha(colour, 20)),
                                theme::css(theme::withAlpha(colour, 70))));
    _kpis.insert(name, pill);
    return pill;
}

// Writes "label: value" with the value cut to kPillChars, e.g. "calls" with 12 gives "📞 Calls:
// 12", and uses the same text as the accessible name.
void LeadDetailDialog::_setKpi(const QString &name, const QString &label, const QString &value)
{
    QLabel *pill = _kpis.value(name);
    pill->setText(QStringLiteral("%1: %2").arg(label, shown::line(value, kPillChars)));
    pill->setAccessibleName(pill->text());
}

// Returns a row with a caption 96 wide and a wrapping, selectable value label, and hands the value
// label back through the out parameter. The value's object name embeds the caption, e.g.
// "detailInfo_Lead Score".
QWidget *LeadDetailDialog::_infoRow(const QString &label, QLabel **value)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(8);
    QLabel *caption = plainLabel(label, QString(),
        QStringLiteral("color: %1; font-size: 11px; font-weight: 600;")
            .arg(theme::css(theme::slate500)));
    caption->setFixedWidth(96);
    layout->addWidget(caption, 0, Qt::AlignTop);
    *value = plainLabel(QString(), QStringLiteral("detailInfo_") + label,
        QStringLiteral("color: %1; font-size: 13px;").arg(theme::css(theme::slate900)));
    (*value)->setWordWrap(true);
    (*value)->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(*value, 1);
    return row;
}

QWidget *LeadDetailDialog::_buildLeftColumn()
{
    auto *column = new QWidget;
    column->setFixedWidth(320);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto *figures = new QGridLayout;
    figures->setSpacing(8);
    figures->addWidget(_kpiPill(QStringLiteral("calls"), theme::primaryDark), 0, 0);
    figures->addWidget(_kpiPill(QStringLiteral("talk"), theme::teal700), 0, 1);
    figures->addWidget(_kpiPill(QStringLiteral("recs"), theme::violet600), 1, 0);
    figures->addWidget(_kpiPill(QStringLiteral("due"), theme::amber600), 1, 1);
    layout->addLayout(figures);

    ApiService *api = ApiService::instance();
    auto *actions = new QGridLayout;
    actions->setSpacing(8);
    _callButton = actionButton(QStringLiteral("Call SIM"), QStringLiteral("detailCallButton"),
        theme::green600, Icon::Phone);
    _smsButton = actionButton(QStringLiteral("SMS / WA"), QStringLiteral("detailSmsButton"),
        theme::primary, Icon::Message);
    _queueButton = actionButton(
        QStringLiteral("Queue"), QStringLiteral("detailQueueButton"), theme::slate700, Icon::Queue);
    _editButton = actionButton(
        QStringLiteral("Edit"), QStringLiteral("detailEditButton"), theme::amber600, Icon::Edit);
    // The lead and the callback are copied before reject(), so nothing of the dialog is read once
    // it has closed; the callback then runs with the copies.
    connect(_callButton, &QPushButton::clicked, this, [this] {
        const LeadModel lead = _lead;
        auto call = _actions.onCall;
        reject();
        if (call)
            call(lead);
    });
    connect(_smsButton, &QPushButton::clicked, this, [this] {
        const LeadModel lead = _lead;
        auto sms = _actions.onSms;
        reject();
        if (sms)
            sms(lead);
    });
    // Queueing leaves the profile open, unlike Call and SMS.
    connect(_queueButton, &QPushButton::clicked, this, [this] {
        if (_actions.onEnqueue)
            _actions.onEnqueue(_lead);
    });
    connect(_editButton, &QPushButton::clicked, this, [this] { _edit(); });
    const bool canCall = api->hasPermission(QStringLiteral("calls.make"));
    const bool canEdit = api->hasPermission(QStringLiteral("leads.edit"));
    int at = 0;
    for (QPushButton *button : { _callButton, _smsButton, _queueButton, _editButton }) {
        // SMS is always offered, Edit needs leads.edit, and Call and Queue need calls.make.
        // Offered buttons fill the two-column grid in order, so without calls.make SMS lands at
        // row 0 column 0 and Edit at row 0 column 1.
        const bool offered = button == _smsButton || (button == _editButton ? canEdit : canCall);
        if (offered) {
            actions->addWidget(button, at / 2, at % 2);
            ++at;
        } else {
            // Kept, hidden, so the redraw can treat every action alike.
            button->setParent(column);
            button->hide();
        }
    }
    layout->addLayout(actions);

    auto *info = new QFrame;
    info->setObjectName(QStringLiteral("detailInfo"));
    info->setStyleSheet(QStringLiteral("QFrame#detailInfo { background: %1; border: 1px solid %2;"
                                       " border-radius: 10px; }")
                            .arg(theme::css(theme::slate50), theme::css(theme::slate200)));
    auto *infoLayout = new QVBoxLayout(info);
    infoLayout->setContentsMargins(12, 8, 12, 8);
    infoLayout->setSpacing(2);
    QLabel *phone = nullptr;
    infoLayout->addWidget(_infoRow(QStringLiteral("Primary Phone"), &phone));
    phone->setText(shownvalue::maskedNumber(_lead.phone()));
    _altPhoneRow = _infoRow(QStringLiteral("Alt Phone"), &_altPhoneValue);
    _altPhoneValue->setText(shownvalue::maskedNumber(_lead.alternatePhone().value_or(QString())));
    // The alternate phone row shows only when the lead has a non-empty alternate number.
    _altPhoneRow->setVisible(_lead.alternatePhone() && !_lead.alternatePhone()->isEmpty());
    infoLayout->addWidget(_altPhoneRow);
    infoLayout->addWidget(_infoRow(QStringLiteral("Email"), &_emailValue));
    infoLayout->addWidget(_infoRow(QStringLiteral("Lead Score"), &_scoreValue));
    infoLayout->addWidget(_infoRow(QStringLiteral("Executive"), &_executiveValue));
    layout->addWidget(info);

    layout->addWidget(
        plainLabel(QStringLiteral("Stage / Interest"), QStringLiteral("detailStageCaption"),
            QStringLiteral("color: %1; font-size: 13px; font-weight: 700;")
                .arg(theme::css(theme::slate700))));
    // Three rows that fit the column's width without cutting a label.
    auto *stageRows = new QVBoxLayout;
    stageRows->setSpacing(6);
    QHBoxLayout *stageRow = nullptr;
    // Seven stages at three per row give rows of 3, 3 and 1. A stretch closes each row when the
    // next one starts, and the last row gets its stretch after the loop.
    for (int i = 0; i < stages().size(); ++i) {
        const auto &[key, label] = stages().at(i);
        if (i % 3 == 0) {
            if (stageRow)
                stageRow->addStretch();
            stageRow = new QHBoxLayout;
            stageRow->setSpacing(6);
            stageRows->addLayout(stageRow);
        }
        auto *chip = new ChoiceChip(label);
        chip->setObjectName(QStringLiteral("detailStageChip_") + key);
        chip->setAccessibleName(label);
        chip->setAutoDefault(false);
        chip->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // DNC is highlighted in red and every other stage in the primary colour.
        chip->setSelectedColour(
            theme::color(key == QLatin1String("dnc") ? theme::red600 : theme::primary));
        // The init-capture copies key because a structured binding cannot be named in a lambda
        // capture before C++20.
        connect(chip, &QPushButton::clicked, this, [this, key = key] { _changeStage(key); });
        _stageChips.append(chip);
        stageRow->addWidget(chip);
    }
    stageRow->addStretch();
    layout->addLayout(stageRows);

    layout->addWidget(plainLabel(QStringLiteral("📝 Contact Notes & Remarks"),
        QStringLiteral("detailNotesCaption"),
        QStringLiteral("color: %1; font-size: 13px; font-weight: 700;")
            .arg(theme::css(theme::slate700))));
    auto *notes = new QFrame;
    notes->setObjectName(QStringLiteral("detailNotesBox"));
    notes->setStyleSheet(
        QStringLiteral("QFrame#detailNotesBox { background: #FFFBEB; border: 1px solid"
                       " %1; border-radius: 10px; }")
            .arg(theme::css(theme::warningBorder)));
    auto *notesLayout = new QVBoxLayout(notes);
    notesLayout->setContentsMargins(12, 10, 12, 10);
    notesLayout->setSpacing(6);
    _profileNotes = plainLabel(QString(), QStringLiteral("detailProfileNotes"),
        QStringLiteral("color: %1; font-size: 13px;").arg(theme::css(theme::slate800)));
    _profileNotes->setWordWrap(true);
    _initialNotes = plainLabel(QString(), QStringLiteral("detailInitialNotes"),
        QStringLiteral("color: %1; font-size: 12px;").arg(theme::css(theme::slate500)));
    _initialNotes->setWordWrap(true);
    notesLayout->addWidget(_profileNotes);
    notesLayout->addWidget(_initialNotes);
    layout->addWidget(notes);

    auto *noteRow = new QHBoxLayout;
    noteRow->setSpacing(8);
    _noteEdit = new QLineEdit;
    _noteEdit->setObjectName(QStringLiteral("detailNoteEdit"));
    _noteEdit->setPlaceholderText(QStringLiteral("Add contact note..."));
    _noteEdit->setAccessibleName(_noteEdit->placeholderText());
    connect(_noteEdit, &QLineEdit::returnPressed, this, [this] { _saveQuickNote(); });
    // A note being typed is not thrown away by Escape or a stray click beside the profile.
    connect(_noteEdit, &QLineEdit::textChanged, this,
        [this](const QString &text) { setDismissOnOutsideClick(text.isEmpty()); });
    noteRow->addWidget(_noteEdit, 1);
    _noteSave = new BusyButton(QStringLiteral("Save"));
    _noteSave->setObjectName(QStringLiteral("detailNoteSaveButton"));
    _noteSave->setAccessibleName(_noteSave->text());
    _noteSave->setProperty("role", QStringLiteral("primary"));
    _noteSave->setAutoDefault(false);
    _noteSave->setMinimumHeight(40);
    connect(_noteSave, &QPushButton::clicked, this, [this] { _saveQuickNote(); });
    noteRow->addWidget(_noteSave);
    layout->addLayout(noteRow);
    layout->addStretch();
    return column;
}

LeadCallbackDialog *LeadDetailDialog::callbackDialog() const
{
    return _callbackDialog;
}

// Found by object name, e.g. key "dnc" finds "detailStageChip_dnc"; an unknown key gives null.
ChoiceChip *LeadDetailDialog::stageChip(const QString &key) const
{
    return findChild<ChoiceChip *>(QStringLiteral("detailStageChip_") + key);
}

void LeadDetailDialog::_redraw()
{
    // Without a detail yet, or after a failed fetch, an empty object is used, so every lookup
    // below takes its fallback.
    const QJsonObject detail = _detail.value_or(QJsonObject());
    const QJsonObject summary = objectAt(detail, QStringLiteral("summary"));

    // Header tags: the answer's campaign and category first, the listed lead's otherwise.
    QString tags = _headerTags->property("base").toString();
    QString campaign = nonEmptyTextOr(
        objectAt(detail, QStringLiteral("campaign")).value(QStringLiteral("name")), {});
    // Campaign and category prefer the detail and fall back to the listed lead, and each tag is
    // cut to kTagChars.
    if (campaign.isEmpty())
        campaign = _lead.campaignName().value_or(QString());
    if (!campaign.isEmpty())
        tags += QStringLiteral("  🎯 ") + shown::line(campaign, kTagChars);
    QString category = textOr(detail.value(QStringLiteral("category")), {}).trimmed();
    if (category.isEmpty())
        category = _lead.category().value_or(QString());
    if (!category.isEmpty())
        tags += QStringLiteral("  🏷️ ") + shown::line(category, kTagChars);
    _headerTags->setText(tags);

    const QList<QJsonObject> calls = objectsAt(detail, QStringLiteral("call_attempts"));
    const QList<QJsonObject> recordings = objectsAt(detail, QStringLiteral("recordings"));
    // The call count prefers the summary's total_calls; without it the call_attempts list is
    // counted, e.g. no summary and three attempts give 3.
    const QJsonValue totalCalls = summary.value(QStringLiteral("total_calls"));
    _setKpi(QStringLiteral("calls"), QStringLiteral("📞 Calls"),
        textOr(
            totalCalls, QString::number(listAt(detail, QStringLiteral("call_attempts")).size())));
    _setKpi(QStringLiteral("talk"), QStringLiteral("⏱ Talk"),
        talkText(summary.value(QStringLiteral("verified_talk_seconds"))));
    _setKpi(QStringLiteral("recs"), QStringLiteral("🎙️ Recs"),
        QString::number(listAt(detail, QStringLiteral("recordings")).size()));
    // Pending follow-ups show 0 when the summary lacks them.
    _setKpi(QStringLiteral("due"), QStringLiteral("📅 Due"),
        textOr(summary.value(QStringLiteral("pending_followups_count")), QStringLiteral("0")));

    // Calling is disabled while the stage in force is DNC; a hidden Call button is disabled too.
    _callButton->setEnabled(_status != QLatin1String("dnc"));
    // The email comes from the listed lead first, then from the detail, and is otherwise shown as
    // a dash.
    QString email = _lead.email().value_or(QString());
    if (email.isEmpty())
        email = nonEmptyTextOr(detail.value(QStringLiteral("email")), QStringLiteral("—"));
    _emailValue->setText(shown::line(email));
    // A score no lead can have is shown as unknown, not as sent.
    bool scoreRead = false;
    // The detail's lead_score is used when present, otherwise the listed score; text that does not
    // parse as a number shows as unknown.
    const qint64 score
        = textOr(detail.value(QStringLiteral("lead_score")), QString::number(_lead.leadScore()))
              .toLongLong(&scoreRead);
    _scoreValue->setText(
        QStringLiteral("%1 / 100")
            .arg(scoreRead && shownvalue::leadScore(score) ? QString::number(score)
                                                           : shownvalue::kUnknown));
    _executiveValue->setText(shown::line(nonEmptyTextOr(
        objectAt(detail, QStringLiteral("assigned_user")).value(QStringLiteral("name")),
        QStringLiteral("Unassigned"))));

    // Only the chip of _status is selected.
    for (int i = 0; i < _stageChips.size(); ++i)
        _stageChips.at(i)->setSelected(stages().at(i).first == _status);

    const QJsonObject custom = objectAt(detail, QStringLiteral("custom_fields"));
    const QString profile = textOr(custom.value(QStringLiteral("profile_notes")), {}).trimmed();
    // When import_notes is present and not null, it is used as the initial note instead of
    // initial_notes.
    const QJsonValue imported = custom.value(QStringLiteral("import_notes"));
    const QString initial = textOr(imported.isUndefined() || imported.isNull()
            ? custom.value(QStringLiteral("initial_notes"))
            : imported,
        {})
                                .trimmed();
    // With both notes empty, the profile label says "No general notes yet." and the initial label
    // hides. With only an initial note, just "Initial: …" shows. With both set, both show.
    _profileNotes->setText(profile.isEmpty() && initial.isEmpty()
            ? QStringLiteral("No general notes yet.")
            : shown::block(profile, kNoteChars));
    _profileNotes->setVisible(!profile.isEmpty() || initial.isEmpty());
    _initialNotes->setText(QStringLiteral("Initial: ") + shown::block(initial, kNoteChars));
    _initialNotes->setVisible(!initial.isEmpty());

    // While a note saves, the button reads "..." and is disabled, which also blocks a second
    // click.
    _noteSave->setText(_isSavingNote ? QStringLiteral("...") : QStringLiteral("Save"));
    _noteSave->setAccessibleName(_noteSave->text());
    _noteSave->setEnabled(!_isSavingNote);

    // "&&" shows a single ampersand; one "&" would mark a keyboard mnemonic in a tab title.
    _tabs->setTabText(0, QStringLiteral("Calls && Notes (%1)").arg(calls.size()));
    _tabs->setTabText(1, QStringLiteral("Recordings (%1)").arg(recordings.size()));
    _tabs->setTabText(2,
        QStringLiteral("Scheduling (%1)")
            .arg(objectsAt(detail, QStringLiteral("follow_ups")).size()));
    // The SMS tab counts SMS and WhatsApp messages together, e.g. 2 and 3 give "SMS / WA (5)".
    _tabs->setTabText(3,
        QStringLiteral("SMS / WA (%1)")
            .arg(objectsAt(detail, QStringLiteral("sms_messages")).size()
                + objectsAt(detail, QStringLiteral("whatsapp_messages")).size()));
    _tabStack->setCurrentIndex(_isLoading ? 1 : 0);
    _redrawTabs();
}

} // namespace tavro
