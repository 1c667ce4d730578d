#include "demo/demo_seed.h"

#include "auth/secrets.h"
#include "core/server_clock.h"
#include "demo/demo_catalogue.h"
#include "domain/audio_format.h"
#include "domain/recording_store.h"
#include "domain/vocabulary.h"
#include "storage/database.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace tavro::server {

namespace {

struct DemoAgent {
    const char *email;
    const char *name;
    const char *phone;
    bool otp;
    const char *companionDeviceId;
};

const DemoAgent kAgents[] = {
    { "agent@tavro.test", "Amira Khan", "+44 7700 900123", false, "TAVRO-COMPANION-AK01" },
    { "otp.agent@tavro.test", "Leo Martin", "+33 6 39 98 01 23", true, "TAVRO-COMPANION-LM02" },
    { "second.agent@tavro.test", "Priya Nair", "+91 98450 12345", false, "TAVRO-COMPANION-PN03" },
};

constexpr qint64 kMinute = 60 * 1000;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;

const QVariant kNoText;
const QVariant kNoId;

QString asciiLower(const QString &text)
{
    QString out;
    for (const QChar c : text.normalized(QString::NormalizationForm_D).toLower()) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            out.append(c);
    }
    return out;
}

QVariant textOrNull(const QString &text)
{
    return text.isEmpty() ? kNoText : QVariant(text);
}

// A moment on a past local day at a given hour, never later than now.
qint64 pastMoment(qint64 now, int daysAgo, int hour, int minute)
{
    const QDateTime today = QDateTime::fromMSecsSinceEpoch(now);
    const QDateTime at(today.date().addDays(-daysAgo), QTime(hour, minute));
    return qMin(at.toMSecsSinceEpoch(), now - 30 * kMinute - minute * kMinute);
}

} // namespace

DemoSeed::DemoSeed(Database &db, RecordingStore &recordings) : _db(db), _recordings(recordings) { }

qint64 DemoSeed::insert(const QString &sql, const QVariantList &binds)
{
    if (!_error.isEmpty())
        return 0;
    const std::optional<qint64> id = _db.insert(sql, binds);
    if (!id) {
        _error = _db.lastError();
        return 0;
    }
    return *id;
}

bool DemoSeed::run(const QString &password, QString *error)
{
    _now = ServerClock::nowMs();
    const QString permissions
        = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(agentPermissions()))
                                .toJson(QJsonDocument::Compact));

    Transaction transaction(_db);
    seedCatalogue();
    for (int index = 0; index < 3 && _error.isEmpty(); ++index) {
        const qint64 userId = seedAgent(index, password, permissions);
        const QList<qint64> leads = seedLeads(index, userId);
        seedQueue(userId, leads);
        seedCallbacks(userId, leads);
        seedCalls(index, userId, leads);
        seedMessages(index, userId, leads);
    }
    if (_error.isEmpty() && !transaction.commit())
        _error = _db.lastError();
    if (!_error.isEmpty()) {
        *error = QStringLiteral("demo data could not be created: %1").arg(_error);
        return false;
    }
    return true;
}

void DemoSeed::seedCatalogue()
{
    for (const QString &name : demo::campaignNames())
        _campaigns.append(
            insert(QStringLiteral("INSERT INTO campaigns (name) VALUES (?)"), { name }));
    for (const auto &[name, body] : demo::messageTemplates())
        insert(QStringLiteral("INSERT INTO message_templates (name, body) VALUES (?, ?)"),
            { name, body });
    for (const demo::DemoScript &script : demo::callScripts()) {
        QJsonArray objections;
        for (const auto &[objection, response] : script.objections)
            objections.append(QJsonObject { { QStringLiteral("objection"), objection },
                { QStringLiteral("response"), response } });
        insert(QStringLiteral(
                   "INSERT INTO call_scripts (name, greeting, objections) VALUES (?, ?, ?)"),
            { script.name, script.greeting,
                QString::fromUtf8(QJsonDocument(objections).toJson(QJsonDocument::Compact)) });
    }
}

qint64 DemoSeed::seedAgent(int index, const QString &password, const QString &permissions)
{
    const DemoAgent &agent = kAgents[index];
    const std::optional<QString> hash = hashPassword(password);
    if (!hash) {
        _error = QStringLiteral("cannot hash the demo password");
        return 0;
    }
    return insert(
        QStringLiteral(
            "INSERT INTO users (email, name, phone, password_hash, otp_enabled, "
            "permissions, companion_device_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
        { QString::fromLatin1(agent.email), QString::fromUtf8(agent.name),
            QString::fromLatin1(agent.phone), *hash, agent.otp ? 1 : 0, permissions,
            QString::fromLatin1(agent.companionDeviceId), _now - 90 * kDay });
}

QList<qint64> DemoSeed::seedLeads(int index, qint64 userId)
{
    static const char *domains[] = { "example.co.uk", "example.fr", "example.in" };
    QList<qint64> ids;
    const QList<demo::DemoPerson> people = demo::peopleFor(index);
    for (int k = 0; k < people.size(); ++k) {
        const demo::DemoPerson &person = people.at(k);
        // Every stage, round robin: positions 6, 13 and 20 are "dnc".
        const QString stage = leadStages().at(k % leadStages().size());
        const QString email = asciiLower(person.firstName) + QLatin1Char('.')
            + asciiLower(person.lastName) + QLatin1Char('@') + QLatin1String(domains[index]);
        const QString alternate = k % 5 == 0
            ? QString(person.phone)
                  .replace(QRegularExpression(QStringLiteral("\\d$")), QStringLiteral("9"))
            : QString();
        const QString notes
            = k % 3 == 0 ? QStringLiteral("Asked about pricing on the website chat.") : QString();
        const QString imported = k % 4 == 1
            ? QStringLiteral("Imported from the trade fair list; prefers mornings.")
            : QString();
        const qint64 created = _now - (30 - k) * kDay;
        ids.append(insert(
            QStringLiteral("INSERT INTO leads (user_id, campaign_id, first_name, last_name, phone, "
                           "alternate_phone, email, company, category, status, lead_score, notes, "
                           "import_notes, "
                           "source, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                           "?, ?, ?, ?, ?, ?)"),
            { userId, k % 6 == 5 ? kNoId : QVariant(_campaigns.value(k % _campaigns.size())),
                person.firstName, person.lastName, person.phone, textOrNull(alternate), email,
                textOrNull(person.company),
                demo::categoryNames().at(k % demo::categoryNames().size()), stage,
                35 + (k * 17) % 60, textOrNull(notes), textOrNull(imported),
                k % 2 == 0 ? QStringLiteral("web_form") : QStringLiteral("import"), created,
                created + (k % 7) * kHour }));
    }
    return ids;
}

void DemoSeed::seedQueue(qint64 userId, const QList<qint64> &leads)
{
    // Position in the book, priority, minutes waiting.
    const int entries[][3]
        = { { 1, 10, 180 }, { 3, 10, 90 }, { 4, 20, 30 }, { 8, 5, 240 }, { 9, 0, 20 } };
    for (const auto &entry : entries)
        insert(QStringLiteral("INSERT INTO dialer_queue (user_id, lead_id, priority, created_at) "
                              "VALUES (?, ?, ?, ?)"),
            { userId, leads.value(entry[0]), entry[1], _now - entry[2] * kMinute });
}

void DemoSeed::seedCallbacks(qint64 userId, const QList<qint64> &leads)
{
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(_now);
    const qint64 endOfToday = now.date().addDays(1).startOfDay().toMSecsSinceEpoch();
    const qint64 laterToday = qMin(_now + 3 * kHour, endOfToday - kMinute);
    const qint64 tomorrowTen = QDateTime(now.date().addDays(1), QTime(10, 0)).toMSecsSinceEpoch();
    const qint64 nextWeek = QDateTime(now.date().addDays(7), QTime(11, 30)).toMSecsSinceEpoch();

    struct Callback {
        int lead;
        qint64 at;
        const char *title;
        const char *notes;
        bool completed;
    };
    const Callback callbacks[] = {
        { 2, _now - 2 * kHour, "Send revised quote", "Promised the revised figures this morning.",
            false },
        { 5, _now - 40 * kMinute, "Callback after lunch", nullptr, false },
        { 7, _now + 10 * kMinute, "Confirm installation date", "Has the survey report now.",
            false },
        { 10, laterToday, "Check on paperwork", nullptr, false },
        { 11, tomorrowTen, "Callback", "Asked for a call after the board meeting.", false },
        { 14, nextWeek, "Renewal review", "Compare with the quote they received.", false },
        { 15, _now - kDay, "Brochure follow-up", nullptr, true },
    };
    for (const Callback &callback : callbacks)
        insert(QStringLiteral("INSERT INTO scheduled_calls (user_id, lead_id, title, notes, "
                              "scheduled_at, status, "
                              "completed_at, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            { userId, leads.value(callback.lead), QString::fromLatin1(callback.title),
                callback.notes ? QVariant(QString::fromLatin1(callback.notes)) : kNoText,
                callback.at,
                callback.completed ? QStringLiteral("completed") : QStringLiteral("pending"),
                callback.completed ? QVariant(callback.at + kHour) : kNoId, _now - 3 * kDay });
}

void DemoSeed::seedCalls(int index, qint64 userId, const QList<qint64> &leads)
{
    const int leadPositions[] = { 0, 2, 5, 7, 9, 10, 12, 14, 15, 16, 17, 18 };
    const QList<demo::DemoPerson> people = demo::peopleFor(index);
    const QList<demo::DemoCall> &calls = demo::callHistory();
    for (int i = 0; i < calls.size(); ++i) {
        const demo::DemoCall &call = calls.at(i);
        const int position = leadPositions[i];
        const qint64 initiated = pastMoment(_now, call.daysAgo, call.hour, (i * 7) % 60);
        const qint64 answered = call.seconds > 0 ? initiated + 20 * 1000 : 0;
        const qint64 ended = answered > 0 ? answered + call.seconds * 1000 : initiated + 35 * 1000;
        const qint64 callId = insert(
            QStringLiteral(
                "INSERT INTO call_attempts (user_id, lead_id, phone_number, source, sim_slot, "
                "carrier_name, "
                "verification_status, initiated_at, answered_at, ended_at, duration_seconds, "
                "verified_duration_seconds, disposition, notes, disposed_at) "
                "VALUES (?, ?, ?, ?, ?, ?, 'verified_by_device_log', ?, ?, ?, ?, ?, ?, ?, ?)"),
            { userId, leads.value(position), people.at(position).phone,
                QStringLiteral("direct_mobile_relay"), 1 + i % 2,
                i % 2 == 0 ? QStringLiteral("SIM 1") : QStringLiteral("SIM 2"), initiated,
                answered > 0 ? QVariant(answered) : kNoId, ended, call.seconds, call.seconds,
                call.disposition, call.notes, ended + 2 * kMinute });
        if (call.recordingSeconds <= 0 || !_error.isEmpty())
            continue;
        NewRecording recording;
        recording.userId = userId;
        recording.callAttemptId = callId;
        recording.durationSeconds = call.recordingSeconds;
        recording.audio = makeToneWav(call.recordingSeconds);
        recording.format = { QStringLiteral("audio/wav"), QStringLiteral("wav") };
        recording.originalName = QStringLiteral("call_%1.wav").arg(callId);
        recording.uploadedBy = QStringLiteral("mobile_companion");
        recording.transcript = call.transcript;
        recording.summary = call.summary;
        recording.objections = QJsonArray::fromStringList(call.objections);
        if (!_recordings.store(recording))
            _error = QStringLiteral("cannot store a demo recording");
    }
    // One number dialled by hand, not a lead.
    insert(
        QStringLiteral(
            "INSERT INTO call_attempts (user_id, phone_number, contact_name, source, carrier_name, "
            "verification_status, initiated_at, ended_at, disposition, notes) "
            "VALUES (?, ?, ?, 'direct_mobile_relay', 'Mobile SIM', 'verified_by_device_log', ?, ?, "
            "'no_answer', '')"),
        { userId, QStringLiteral("+44 20 7946 0958"), QStringLiteral("Supplier hotline"),
            _now - 5 * kHour, _now - 5 * kHour + 30 * 1000 });
}

void DemoSeed::seedMessages(int index, qint64 userId, const QList<qint64> &leads)
{
    const QList<demo::DemoPerson> people = demo::peopleFor(index);
    struct Message {
        int lead;
        qint64 ago;
        const char *channel;
        const char *direction;
        const char *status;
        const char *body;
        const char *attachment;
        const char *error;
    };
    const Message messages[] = {
        { 0, 26 * kHour, "sms", "outbound", "delivered",
            "Hi %1, thanks for your time today. I'll send the quote shortly.", nullptr, nullptr },
        { 0, 25 * kHour, "sms", "inbound", "received", "Great, please send it to my email as well.",
            nullptr, nullptr },
        { 0, 24 * kHour, "whatsapp_business", "outbound", "delivered",
            "Here is the brochure we discussed.", "Solar-rebate-brochure.pdf", nullptr },
        { 3, 5 * kHour, "sms", "outbound", "delivered",
            "Hi %1, a reminder of our call tomorrow at 10.", nullptr, nullptr },
        { 3, 4 * kHour, "whatsapp_business", "inbound", "received", "Can we move it to 11?",
            nullptr, nullptr },
        { 5, 3 * kDay, "sms", "outbound", "failed", "Hi %1, I tried to reach you just now.",
            nullptr, "Recipient unreachable" },
        { 5, 2 * kDay, "file", "outbound", "delivered", "Signed proposal", "Proposal-signed.pdf",
            nullptr },
        { 9, 50 * kMinute, "sms", "outbound", "delivered", "Thank you for your time today, %1.",
            nullptr, nullptr },
    };
    for (const Message &message : messages) {
        const demo::DemoPerson &person = people.at(message.lead);
        const qint64 leadId = leads.value(message.lead);
        insert(QStringLiteral(
                   "INSERT INTO messages (user_id, lead_id, thread_id, phone_number, contact_name, "
                   "body, "
                   "channel, direction, status, error_message, attachment_name, created_at) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            { userId, leadId, leadId, person.phone,
                person.firstName + QLatin1Char(' ') + person.lastName,
                QString::fromUtf8(message.body).replace(QStringLiteral("%1"), person.firstName),
                QString::fromLatin1(message.channel), QString::fromLatin1(message.direction),
                QString::fromLatin1(message.status),
                message.error ? QVariant(QString::fromLatin1(message.error)) : kNoText,
                message.attachment ? QVariant(QString::fromLatin1(message.attachment)) : kNoText,
                _now - message.ago });
    }
    const QStringList notes { QStringLiteral(
                                  "Decision maker is the co-owner; include her on emails."),
        QStringLiteral("Prefers WhatsApp over calls during work hours.") };
    for (int i = 0; i < notes.size(); ++i)
        insert(
            QStringLiteral(
                "INSERT INTO lead_notes (user_id, lead_id, note, created_at) VALUES (?, ?, ?, ?)"),
            { userId, leads.value(i * 3), notes.at(i), _now - (i + 1) * kDay });
}

} // namespace tavro::server
