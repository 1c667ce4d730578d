// The four history tabs of the lead profile, rebuilt from the last detail answer at each redraw.

#include "core/base/clock.h"
#include "views/leads/lead_detail_dialog.h"
#include "views/leads/lead_detail_format.h"
#include "widgets/icon_label.h"
#include "widgets/shown_text.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tavro {

using namespace lead_detail;

namespace {

// Every label on the tabs is plain text, so markup in server data shows literally; text longer
// than 2000 is cut by shown::block before layout.
QLabel *text(
    const QString &value, const QString &name, QRgb colour, int pixelSize, bool bold = false)
{
    // Bounded: a note or transcript of the server's is shown up to a few screens, never laid out
    // whole at any length.
    auto *label = new QLabel(shown::block(value, 2000));
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px; %3")
                             .arg(theme::css(colour))
                             .arg(pixelSize)
                             .arg(bold ? QStringLiteral("font-weight: 700;") : QString()));
    return label;
}

QFrame *itemCard(const QString &name)
{
    auto *card = new QFrame;
    card->setObjectName(name);
    // The #name selector keeps the border on the card alone; QLabel derives from QFrame, so a bare
    // QFrame rule would also box every label inside it.
    card->setStyleSheet(QStringLiteral("QFrame#%1 { background: white; border: 1px solid %2;"
                                       " border-radius: 10px; }")
                            .arg(name, theme::css(theme::slate200)));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(5);
    return card;
}

// Icon, headline and the moment at the right.
QHBoxLayout *firstLine(Icon icon, QRgb colour, const QString &headline, const QString &when)
{
    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    line->addWidget(new IconLabel(icon, theme::color(colour), 18));
    line->addWidget(text(headline, QStringLiteral("itemHeadline"), theme::slate900, 13, true), 1);
    // Only a null string omits the moment; callers pass QString() when the card carries its time
    // on another line.
    if (!when.isNull()) {
        QLabel *moment = text(when, QStringLiteral("itemWhen"), theme::slate500, 12);
        // The moment keeps to one line so the headline, which has the stretch, is the part that
        // wraps.
        moment->setWordWrap(false);
        line->addWidget(moment);
    }
    return line;
}

QPushButton *smallButton(const QString &label, const QString &name, QRgb colour)
{
    auto *button = new QPushButton(label);
    button->setObjectName(name);
    button->setAccessibleName(label);
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    // Disabled buttons fall back to slate colours, which is how the "Loading", "Downloading" and
    // "Transcribing" states look greyed out.
    button->setMinimumHeight(30);
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background: %1; color: white; border: none; border-radius: 8px;"
        " padding: 0px 12px; font-size: 12px; font-weight: 600; }"
        "QPushButton:disabled { background: %2; color: %3; }"
        "QPushButton:focus { border: 2px solid %4; }")
                              .arg(theme::css(colour), theme::css(theme::slate300),
                                  theme::css(theme::slate100), theme::css(theme::slate900)));
    return button;
}

// A scrolling column of cards, or the empty text.
QScrollArea *tabPage(const QString &name, QWidget *content)
{
    auto *scroll = new QScrollArea;
    scroll->setObjectName(name);
    scroll->setWidget(content);
    // With the horizontal bar off and the content resized to the viewport width, word-wrapped
    // labels wrap instead of widening the page.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFocusPolicy(Qt::NoFocus);
    // The card's white shows through, as on the left column.
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroll;
}

QVBoxLayout *column(QWidget *holder)
{
    auto *layout = new QVBoxLayout(holder);
    // The small right margin leaves room for the vertical scroll bar.
    layout->setContentsMargins(2, 10, 8, 10);
    layout->setSpacing(8);
    return layout;
}

QLabel *emptyText(const QString &value)
{
    QLabel *label = text(value, QStringLiteral("tabEmptyText"), theme::slate500, 13);
    label->setAlignment(Qt::AlignCenter);
    label->setContentsMargins(0, 24, 0, 0);
    return label;
}

// The fallback is uppercased too, so a missing status shows "PENDING".
QString upperOr(const QJsonValue &value, const QString &fallback)
{
    return textOr(value, fallback).toUpper();
}

} // namespace

// All four pages are rebuilt from the current _detail and the busy flags, so any change to those
// shows only after this runs.
void LeadDetailDialog::_redrawTabs()
{
    // Read before any tab is removed, because removing the current tab moves the selection.
    const int current = _tabs->currentIndex();
    // The new pages are built first, so the tab widget is only touched once all four exist.
    QWidget *pages[]
        = { _buildCallsTab(), _buildRecordingsTab(), _buildSchedulingTab(), _buildMessagesTab() };
    // Removing and inserting tabs fires currentChanged with passing indices; blocking keeps
    // listeners from seeing them.
    const QSignalBlocker block(_tabs);
    for (int i = 0; i < 4; ++i) {
        QWidget *old = _tabs->widget(i);
        // Each title is read before removal and reused, so the tab names are set only once
        // elsewhere.
        const QString title = _tabs->tabText(i);
        _tabs->removeTab(i);
        _tabs->insertTab(i, pages[i], title);
        // Later: the old page may hold the button whose click is being handled.
        old->hide();
        old->deleteLater();
    }
    // qMax maps -1, the index when there was no current tab, to the first tab.
    _tabs->setCurrentIndex(qMax(0, current));
}

// One card per call attempt: outcome and duration, a line on the executive, SIM, carrier and
// verification, optional notes, and a play button when the call has a recording object.
QWidget *LeadDetailDialog::_buildCallsTab()
{
    auto *holder = new QWidget;
    QVBoxLayout *layout = column(holder);
    const QList<QJsonObject> calls
        = objectsAt(_detail.value_or(QJsonObject()), QStringLiteral("call_attempts"));
    if (calls.isEmpty())
        layout->addWidget(
            emptyText(QStringLiteral("No cellular call history recorded for this contact yet.")));
    for (const QJsonObject &call : calls) {
        QFrame *card = itemCard(QStringLiteral("detailCallCard"));
        auto *cardLayout = static_cast<QVBoxLayout *>(card->layout());
        // For example "no_answer" becomes "NO ANSWER"; a missing disposition shows "PENDING".
        const QString disposition
            = upperOr(call.value(QStringLiteral("disposition")), QStringLiteral("pending"))
                  .replace(QLatin1Char('_'), QLatin1Char(' '));
        // The verified duration is preferred; only when it is missing or null does the reported
        // duration stand in.
        QJsonValue seconds = call.value(QStringLiteral("verified_duration_seconds"));
        if (seconds.isUndefined() || seconds.isNull())
            seconds = call.value(QStringLiteral("duration_seconds"));
        cardLayout->addLayout(firstLine(Icon::Phone, theme::primary,
            QStringLiteral("%1 • %2s").arg(disposition, textOr(seconds, QStringLiteral("0"))),
            formatWhen(call.value(QStringLiteral("initiated_at")))));
        cardLayout->addWidget(
            text(QStringLiteral("Executive: %1 • SIM %2 (%3) • %4")
                     .arg(nonEmptyTextOr(
                              objectAt(call, QStringLiteral("user")).value(QStringLiteral("name")),
                              QStringLiteral("Agent")),
                         textOr(call.value(QStringLiteral("sim_slot")), QStringLiteral("1")),
                         nonEmptyTextOr(call.value(QStringLiteral("carrier_name")),
                             QStringLiteral("Cellular")),
                         nonEmptyTextOr(call.value(QStringLiteral("verification_status")),
                             QStringLiteral("pending"))),
                QStringLiteral("callDetailLine"), theme::slate600, 12));
        // Whitespace-only notes are treated as absent and add no line.
        const QString notes = textOr(call.value(QStringLiteral("notes")), {}).trimmed();
        if (!notes.isEmpty())
            cardLayout->addWidget(text(QStringLiteral("Notes: ") + notes,
                QStringLiteral("callNotes"), theme::slate800, 12));
        // A recording that is null or of another type adds no button.
        if (call.value(QStringLiteral("recording")).isObject()) {
            const QJsonObject recording = call.value(QStringLiteral("recording")).toObject();
            const std::optional<qint64> id = recordingId(recording.value(QStringLiteral("id")));
            // A recording without a readable id is never marked as loading; the label is fixed at
            // build time and changes only on the next tab rebuild.
            const bool loading = id && _playingRecordingId == id;
            QPushButton *play = smallButton(loading ? QStringLiteral("Loading Audio...")
                                                    : QStringLiteral("Play Call Recording"),
                QStringLiteral("detailCallPlayButton"), theme::violet600);
            play->setEnabled(!loading);
            // The recording is captured by value, so the click still has its data after _detail is
            // replaced.
            connect(play, &QPushButton::clicked, this,
                [this, recording] { _playRecording(recording); });
            cardLayout->addWidget(play, 0, Qt::AlignLeft);
        }
        layout->addWidget(card);
    }
    layout->addStretch();
    return tabPage(QStringLiteral("detailCallsTab"), holder);
}

// One card per uploaded recording with headline, play and transcribe buttons, and the AI summary
// and transcript when present.
QWidget *LeadDetailDialog::_buildRecordingsTab()
{
    auto *holder = new QWidget;
    QVBoxLayout *layout = column(holder);
    const QList<QJsonObject> recordings
        = objectsAt(_detail.value_or(QJsonObject()), QStringLiteral("recordings"));
    if (recordings.isEmpty())
        layout->addWidget(
            emptyText(QStringLiteral("No call recordings uploaded for this contact yet.")));
    for (const QJsonObject &recording : recordings) {
        QFrame *card = itemCard(QStringLiteral("detailRecordingCard"));
        auto *cardLayout = static_cast<QVBoxLayout *>(card->layout());
        // For example agent_name missing, duration 95 and file_size 204800 give "Agent • 95s •
        // 200.0 KB".
        cardLayout->addLayout(firstLine(Icon::Mic, theme::violet600,
            QStringLiteral("%1 • %2s • %3 KB")
                .arg(nonEmptyTextOr(
                         recording.value(QStringLiteral("agent_name")), QStringLiteral("Agent")),
                    textOr(recording.value(QStringLiteral("duration")), QStringLiteral("0")),
                    kilobytesText(recording.value(QStringLiteral("file_size")))),
            formatWhen(recording.value(QStringLiteral("initiated_at")))));
        const std::optional<qint64> id = recordingId(recording.value(QStringLiteral("id")));
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(8);
        const bool downloading = id && _playingRecordingId == id;
        QPushButton *play = smallButton(
            downloading ? QStringLiteral("Downloading...") : QStringLiteral("Play Audio"),
            QStringLiteral("detailPlayButton"), theme::violet600);
        play->setEnabled(!downloading);
        connect(
            play, &QPushButton::clicked, this, [this, recording] { _playRecording(recording); });
        // Playing and transcribing are tracked apart, so one recording can show both busy labels
        // at once.
        const bool transcribing = id && _transcribingRecordingId == id;
        QPushButton *transcribe = smallButton(
            transcribing ? QStringLiteral("Transcribing...") : QStringLiteral("AI Transcribe"),
            QStringLiteral("detailTranscribeButton"), theme::primary);
        transcribe->setEnabled(!transcribing);
        connect(
            transcribe, &QPushButton::clicked, this, [this, recording] { _transcribe(recording); });
        buttons->addWidget(play);
        buttons->addWidget(transcribe);
        buttons->addStretch();
        cardLayout->addLayout(buttons);
        const QString summary = textOr(recording.value(QStringLiteral("ai_summary")), {}).trimmed();
        if (!summary.isEmpty())
            cardLayout->addWidget(text(QStringLiteral("🤖 Summary: ") + summary,
                QStringLiteral("recordingSummary"), theme::slate800, 12));
        const QString transcript
            = textOr(recording.value(QStringLiteral("transcript_text")), {}).trimmed();
        if (!transcript.isEmpty()) {
            QLabel *box
                = text(transcript, QStringLiteral("recordingTranscript"), theme::slate700, 12);
            // The box styling is appended so the colour and size set by text() still apply.
            box->setStyleSheet(box->styleSheet()
                + QStringLiteral(
                    " border: 1px solid %1; border-radius: 8px; padding: 8px; background: %2;")
                      .arg(theme::css(theme::slate200), theme::css(theme::slate50)));
            cardLayout->addWidget(box);
        }
        layout->addWidget(card);
    }
    layout->addStretch();
    return tabPage(QStringLiteral("detailRecordingsTab"), holder);
}

// Three booking buttons sit above one card per scheduled callback, each card showing title, time,
// executive, status and notes.
QWidget *LeadDetailDialog::_buildSchedulingTab()
{
    auto *holder = new QWidget;
    QVBoxLayout *layout = column(holder);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    QPushButton *custom = smallButton(QStringLiteral("Schedule Custom Callback"),
        QStringLiteral("detailBookCustomButton"), theme::primary);
    QPushButton *hour = smallButton(
        QStringLiteral("+1 Hr"), QStringLiteral("detailBookHourButton"), theme::slate700);
    QPushButton *tomorrow = smallButton(QStringLiteral("Tomorrow 10 AM"),
        QStringLiteral("detailBookTomorrowButton"), theme::slate700);
    connect(custom, &QPushButton::clicked, this, [this] { _pickAndScheduleCallback(); });
    connect(hour, &QPushButton::clicked, this,
        [this] { _bookCallback(Clock::now().addSecs(3600), std::nullopt, std::nullopt); });
    connect(tomorrow, &QPushButton::clicked, this, [this] {
        // The next calendar day in local time at 10:00; for example at 23:30 on a Monday this
        // books Tuesday 10:00, not Wednesday.
        const QDate day = Clock::now().toLocalTime().addSecs(24 * 3600).date();
        _bookCallback(QDateTime(day, QTime(10, 0)), std::nullopt, std::nullopt);
    });
    for (QPushButton *button : { custom, hour, tomorrow }) {
        // All three buttons are disabled while a booking runs; since this is read at build time
        // they re-enable only after the tabs are rebuilt.
        button->setEnabled(!_isBooking);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    layout->addLayout(buttons);

    const QList<QJsonObject> followUps
        = objectsAt(_detail.value_or(QJsonObject()), QStringLiteral("follow_ups"));
    if (followUps.isEmpty())
        layout->addWidget(
            emptyText(QStringLiteral("No callbacks scheduled for this contact yet.")));
    for (const QJsonObject &followUp : followUps) {
        QFrame *card = itemCard(QStringLiteral("detailFollowUpCard"));
        auto *cardLayout = static_cast<QVBoxLayout *>(card->layout());
        // Only the exact status "completed" counts as done; any other value keeps the alarm icon.
        const bool done
            = followUp.value(QStringLiteral("status")).toString() == QLatin1String("completed");
        cardLayout->addLayout(firstLine(done ? Icon::CheckCircle : Icon::Alarm,
            done ? theme::green600 : theme::primary,
            nonEmptyTextOr(followUp.value(QStringLiteral("title")), QStringLiteral("Callback")),
            QString()));
        cardLayout->addWidget(text(
            QStringLiteral("%1 • %2 • %3")
                .arg(formatWhen(followUp.value(QStringLiteral("scheduled_at"))),
                    nonEmptyTextOr(
                        objectAt(followUp, QStringLiteral("user")).value(QStringLiteral("name")),
                        QStringLiteral("Executive")),
                    upperOr(followUp.value(QStringLiteral("status")), QStringLiteral("pending"))),
            QStringLiteral("followUpLine"), theme::slate600, 12));
        const QString notes = textOr(followUp.value(QStringLiteral("notes")), {}).trimmed();
        if (!notes.isEmpty())
            cardLayout->addWidget(
                text(notes, QStringLiteral("followUpNotes"), theme::slate800, 12));
        layout->addWidget(card);
    }
    layout->addStretch();
    return tabPage(QStringLiteral("detailSchedulingTab"), holder);
}

// Sent dispatches and WhatsApp messages appear as two groups, each with a heading only when it has
// entries; the empty text shows only when both lists are empty.
QWidget *LeadDetailDialog::_buildMessagesTab()
{
    auto *holder = new QWidget;
    QVBoxLayout *layout = column(holder);
    const QJsonObject detail = _detail.value_or(QJsonObject());
    const QList<QJsonObject> sent = objectsAt(detail, QStringLiteral("sms_messages"));
    const QList<QJsonObject> replies = objectsAt(detail, QStringLiteral("whatsapp_messages"));
    if (sent.isEmpty() && replies.isEmpty())
        layout->addWidget(
            emptyText(QStringLiteral("No SMS or WhatsApp communication history yet.")));
    if (!sent.isEmpty())
        layout->addWidget(text(QStringLiteral("📱 Phone SMS, WhatsApp Business & File Dispatches"),
            QStringLiteral("messagesSentHeading"), theme::slate700, 13, true));
    for (const QJsonObject &message : sent) {
        QFrame *card = itemCard(QStringLiteral("detailSmsCard"));
        auto *cardLayout = static_cast<QVBoxLayout *>(card->layout());
        // An empty or missing message falls back to the attachment name, and that in turn to
        // "Attachment".
        QString shown = nonEmptyTextOr(message.value(QStringLiteral("message")), {});
        if (shown.isEmpty())
            shown = nonEmptyTextOr(
                message.value(QStringLiteral("attachment_name")), QStringLiteral("Attachment"));
        cardLayout->addLayout(firstLine(Icon::Message, theme::primary, shown, QString()));
        cardLayout->addWidget(
            text(QStringLiteral("%1 • %2 • %3")
                     .arg(upperOr(message.value(QStringLiteral("channel")), QStringLiteral("sms")),
                         textOr(message.value(QStringLiteral("status")), QStringLiteral("pending")),
                         formatWhen(message.value(QStringLiteral("created_at")))),
                QStringLiteral("smsLine"), theme::slate600, 12));
        layout->addWidget(card);
    }
    if (!replies.isEmpty())
        layout->addWidget(text(QStringLiteral("💬 WhatsApp Cloud & Inbound Replies"),
            QStringLiteral("messagesRepliesHeading"), theme::slate700, 13, true));
    for (const QJsonObject &message : replies) {
        QFrame *card = itemCard(QStringLiteral("detailReplyCard"));
        auto *cardLayout = static_cast<QVBoxLayout *>(card->layout());
        // Only the exact direction "inbound" counts as a customer reply; anything else, including
        // a missing direction, is shown as outbound.
        const bool inbound
            = message.value(QStringLiteral("direction")).toString() == QLatin1String("inbound");
        cardLayout->addLayout(firstLine(inbound ? Icon::History : Icon::Message,
            inbound ? theme::amber600 : theme::green600,
            textOr(message.value(QStringLiteral("body")), {}), QString()));
        cardLayout->addWidget(
            text(QStringLiteral("%1 • %2 • %3")
                     .arg(inbound ? QStringLiteral("Customer Reply") : QStringLiteral("Outbound"),
                         upperOr(message.value(QStringLiteral("status")), QStringLiteral("sent")),
                         formatWhen(message.value(QStringLiteral("created_at")))),
                QStringLiteral("replyLine"), theme::slate600, 12));
        layout->addWidget(card);
    }
    layout->addStretch();
    return tabPage(QStringLiteral("detailMessagesTab"), holder);
}

} // namespace tavro
