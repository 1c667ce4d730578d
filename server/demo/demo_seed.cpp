/*
 * Fills the database with a demo world inside one transaction. It inserts the shared catalogue
 * first, then for each of three agents a user, 24 leads, a call queue, callbacks, calls with
 * recordings, messages and lead notes. Every timestamp comes from one _now captured at the start,
 * so the rows agree with each other. Leads are addressed by their position in the agent's book,
 * which ties the fixed tables here to the catalogue's order. The first failure is kept in _error;
 * later results are ignored, and run() commits only if no step failed.
 */
#include "demo/demo_seed.h"

#include "auth/secrets.h"
#include "base/server_clock.h"
#include "demo/demo_catalogue.h"
#include "domain/audio_format.h"
#include "domain/recording_store.h"
#include "domain/vocabulary.h"
#include "storage/database.h"
#include "stores/stores.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace tavro::server {

namespace {

// One seeded agent. otp turns on one-time codes at sign-in, and the device id links the agent to a
// companion device.
struct DemoAgent {
    const char *email;
    const char *name;
    const char *phone;
    bool otp;
    const char *companionDeviceId;
};

// Indexed 0 to 2, matching peopleFor's books and seedLeads' email domains. Only the second agent
// has one-time codes enabled.
const DemoAgent kAgents[] = {
    { "agent@tavro.test", "Amira Khan", "+44 7700 900123", false, "TAVRO-COMPANION-AK01" },
    { "otp.agent@tavro.test", "Leo Martin", "+33 6 39 98 01 23", true, "TAVRO-COMPANION-LM02" },
    { "second.agent@tavro.test", "Priya Nair", "+91 98450 12345", false, "TAVRO-COMPANION-PN03" },
};

// All durations here are in milliseconds, matching ServerClock::nowMs and the epoch-millisecond
// values of QDateTime.
constexpr qint64 kMinute = 60 * 1000;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;

// Builds the ASCII local part of a demo email address. NFD splits an accented letter into its base
// letter plus a combining mark, and the loop keeps only a to z. So "é" becomes "e", while spaces,
// hyphens, apostrophes and digits are dropped. An empty or all non-Latin name gives an empty
// string.
QString asciiLower(const QString &text)
{
    QString out;
    for (const QChar c : text.normalized(QString::NormalizationForm_D).toLower()) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            out.append(c);
    }
    return out;
}

// A moment on a past local day at a given hour, never later than now.
qint64 pastMoment(qint64 now, int daysAgo, int hour, int minute)
{
    // The date is taken in local time, so "days ago" counts local calendar days.
    const QDateTime today = QDateTime::fromMSecsSinceEpoch(now);
    const QDateTime at(today.date().addDays(-daysAgo), QTime(hour, minute));
    // The cap is now minus 30 minutes minus the given minute. Example: at 09:00 today, daysAgo 0,
    // hour 10 and minute 14 give 10:14. That is capped at 09:00 - 44 min = 08:16, so a call
    // scheduled for later today still lands in the past, and clamped calls stay apart by their
    // minute.
    return qMin(at.toMSecsSinceEpoch(), now - 30 * kMinute - minute * kMinute);
}

} // namespace

// Keeps references only; the database, stores and recording store must outlive this object.
DemoSeed::DemoSeed(Database &db, Stores &stores, RecordingStore &recordings)
    : _db(db), _stores(stores), _recordings(recordings)
{ }

// Turns a store's optional id into a plain id. Once an earlier step has failed it returns 0 and
// ignores the result, although the store call has already run. An empty optional records the
// database's last error. Returning 0 on failure keeps position-indexed lists the same length.
qint64 DemoSeed::check(const std::optional<qint64> &id)
{
    if (!_error.isEmpty())
        return 0;
    if (!id) {
        _error = _db.lastError();
        return 0;
    }
    return *id;
}

// Unlike check(), this skips the statement entirely after an earlier failure and returns 0.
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

// error is dereferenced on failure without a null check, so callers must pass a valid pointer. The
// same password is used for all three agents.
bool DemoSeed::run(const QString &password, QString *error)
{
    // Captured once, so every agent's rows are placed relative to the same instant.
    _now = ServerClock::nowMs();
    const QString permissions
        = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(agentPermissions()))
                                .toJson(QJsonDocument::Compact));

    Transaction transaction(_db);
    seedCatalogue();
    // The loop stops at the first failure; the remaining agents are not seeded.
    for (int index = 0; index < 3 && _error.isEmpty(); ++index) {
        const qint64 userId = seedAgent(index, password, permissions);
        const QList<qint64> leads = seedLeads(index, userId);
        seedQueue(userId, leads);
        seedCallbacks(userId, leads);
        seedCalls(index, userId, leads);
        seedMessages(index, userId, leads);
    }
    // Commit is attempted only when every step succeeded; otherwise the transaction is left
    // uncommitted.
    if (_error.isEmpty() && !transaction.commit())
        _error = _db.lastError();
    if (!_error.isEmpty()) {
        *error = QStringLiteral("demo data could not be created: %1").arg(_error);
        return false;
    }
    return true;
}

// Campaign ids are kept in _campaigns in catalogue order for seedLeads; a failed insert appends 0.
void DemoSeed::seedCatalogue()
{
    for (const QString &name : demo::campaignNames())
        _campaigns.append(
            insert(QStringLiteral("INSERT INTO campaigns (name) VALUES (?)"), { name }));
    for (const auto &[name, body] : demo::messageTemplates())
        insert(QStringLiteral("INSERT INTO message_templates (name, body) VALUES (?, ?)"),
            { name, body });
    // Objections are stored as a compact JSON array string in the objections column.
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

// Hashing runs once per agent; a hashing failure stops the seed with its own message rather than a
// database error.
qint64 DemoSeed::seedAgent(int index, const QString &password, const QString &permissions)
{
    const DemoAgent &agent = kAgents[index];
    const std::optional<QString> hash = hashPassword(password);
    if (!hash) {
        _error = QStringLiteral("cannot hash the demo password");
        return 0;
    }
    NewUser user;
    user.email = QString::fromLatin1(agent.email);
    user.name = QString::fromUtf8(agent.name);
    user.phone = QString::fromLatin1(agent.phone);
    user.passwordHash = *hash;
    user.otpEnabled = agent.otp;
    user.permissions = permissions;
    user.companionDeviceId = QString::fromLatin1(agent.companionDeviceId);
    // Agents are created 90 days back, before their oldest lead (30 days back).
    user.createdAt = _now - 90 * kDay;
    return check(_stores.users.insert(user));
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
        // Leads 0, 5, 10, 15 and 20 get an alternate number: their own number with the last digit
        // replaced by 9. A number already ending in 9 gives itself back.
        const QString alternate = k % 5 == 0
            ? QString(person.phone)
                  .replace(QRegularExpression(QStringLiteral("\\d$")), QStringLiteral("9"))
            : QString();
        // Website-chat notes go on leads 0, 3, 6 and so on, and import notes on leads 1, 5, 9 and
        // so on; lead 9 gets both.
        const QString notes
            = k % 3 == 0 ? QStringLiteral("Asked about pricing on the website chat.") : QString();
        const QString imported = k % 4 == 1
            ? QStringLiteral("Imported from the trade fair list; prefers mornings.")
            : QString();
        // Lead 0 is 30 days old and lead 23 is 7 days old.
        const qint64 created = _now - (30 - k) * kDay;
        NewLead lead;
        lead.userId = userId;
        // Leads 5, 11, 17 and 23 have no campaign; the rest take the campaign at k mod the
        // campaign count.
        if (k % 6 != 5)
            lead.campaignId = _campaigns.value(k % _campaigns.size());
        lead.firstName = person.firstName;
        lead.lastName = person.lastName;
        lead.phone = person.phone;
        lead.alternatePhone = alternate;
        lead.email = email;
        lead.company = person.company;
        lead.category = demo::categoryNames().at(k % demo::categoryNames().size());
        lead.status = stage;
        // The score ranges from 35 to 94. Example: k = 4 gives 68 mod 60 = 8, so the score is 43.
        lead.leadScore = 35 + (k * 17) % 60;
        lead.notes = notes;
        lead.importNotes = imported;
        lead.source = k % 2 == 0 ? QStringLiteral("web_form") : QStringLiteral("import");
        lead.createdAt = created;
        // Each lead is updated 0 to 6 hours after it was created.
        lead.updatedAt = created + (k % 7) * kHour;
        // A failed insert appends 0, so positions in ids still match positions in the book.
        ids.append(check(_stores.leads.insert(lead)));
    }
    return ids;
}

void DemoSeed::seedQueue(qint64 userId, const QList<qint64> &leads)
{
    // Position in the book, priority, minutes waiting.
    const int entries[][3]
        = { { 1, 10, 180 }, { 3, 10, 90 }, { 4, 20, 30 }, { 8, 5, 240 }, { 9, 0, 20 } };
    // leads.value() yields 0 for a missing position instead of failing.
    for (const auto &entry : entries) {
        if (_error.isEmpty()
            && !_stores.queue.add(
                userId, leads.value(entry[0]), entry[1], _now - entry[2] * kMinute))
            _error = _db.lastError();
    }
}

void DemoSeed::seedCallbacks(qint64 userId, const QList<qint64> &leads)
{
    // endOfToday is local midnight at the start of tomorrow.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(_now);
    const qint64 endOfToday = now.date().addDays(1).startOfDay().toMSecsSinceEpoch();
    // Three hours ahead, but capped one minute before midnight so the callback stays on today.
    // Example: at 22:30 it becomes 23:59.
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
    // The set covers overdue (2 h and 40 min ago), due soon (+10 min), later today, tomorrow at
    // 10:00, next week at 11:30, and one done yesterday whose completion is an hour after its
    // scheduled time.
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
    for (const Callback &callback : callbacks) {
        NewScheduledCall scheduled;
        scheduled.userId = userId;
        scheduled.leadId = leads.value(callback.lead);
        scheduled.title = QString::fromLatin1(callback.title);
        // A null notes pointer leaves the field at its default instead of storing an empty string.
        if (callback.notes)
            scheduled.notes = QString::fromLatin1(callback.notes);
        scheduled.scheduledAt = callback.at;
        if (callback.completed)
            scheduled.completedAt = callback.at + kHour;
        scheduled.createdAt = _now - 3 * kDay;
        check(_stores.callbacks.insert(scheduled));
    }
}

void DemoSeed::seedCalls(int index, qint64 userId, const QList<qint64> &leads)
{
    // Parallel to demo::callHistory: call i goes to the lead at leadPositions[i]. The history must
    // not have more entries than this table.
    const int leadPositions[] = { 0, 2, 5, 7, 9, 10, 12, 14, 15, 16, 17, 18 };
    const QList<demo::DemoPerson> people = demo::peopleFor(index);
    const QList<demo::DemoCall> &calls = demo::callHistory();
    for (int i = 0; i < calls.size(); ++i) {
        const demo::DemoCall &call = calls.at(i);
        const int position = leadPositions[i];
        // The minute spreads calls within the hour. Example: i = 3 gives 21.
        const qint64 initiated = pastMoment(_now, call.daysAgo, call.hour, (i * 7) % 60);
        // An answered call is picked up 20 s after it starts and ends after its talk time.
        // Example: 312 s gives an end 332 s after the start. An unanswered call ends at 35 s.
        const qint64 answered = call.seconds > 0 ? initiated + 20 * 1000 : 0;
        const qint64 ended = answered > 0 ? answered + call.seconds * 1000 : initiated + 35 * 1000;
        NewCallAttempt attempt;
        attempt.userId = userId;
        attempt.leadId = leads.value(position);
        attempt.phoneNumber = people.at(position).phone;
        // Calls alternate between SIM slot 1 and SIM slot 2, with carrier names to match.
        attempt.simSlot = 1 + i % 2;
        attempt.carrierName = i % 2 == 0 ? QStringLiteral("SIM 1") : QStringLiteral("SIM 2");
        attempt.status = QStringLiteral("verified_by_device_log");
        attempt.initiatedAt = initiated;
        if (answered > 0)
            attempt.answeredAt = answered;
        attempt.endedAt = ended;
        attempt.durationSeconds = call.seconds;
        attempt.verifiedDurationSeconds = call.seconds;
        attempt.disposition = call.disposition;
        attempt.notes = call.notes;
        // Each call is given its disposition two minutes after it ended.
        attempt.disposedAt = ended + 2 * kMinute;
        const qint64 callId = check(_stores.calls.insert(attempt));
        // No recording is made when the call insert failed, so no recording points at id 0.
        if (call.recordingSeconds <= 0 || !_error.isEmpty())
            continue;
        NewRecording recording;
        recording.userId = userId;
        recording.callAttemptId = callId;
        recording.durationSeconds = call.recordingSeconds;
        // The audio is whatever makeToneWav builds for the recording's length, stored as WAV.
        recording.audio = makeToneWav(call.recordingSeconds);
        recording.format = { QStringLiteral("audio/wav"), QStringLiteral("wav") };
        recording.originalName = QStringLiteral("call_%1.wav").arg(callId);
        recording.uploadedBy = QStringLiteral("mobile_companion");
        recording.transcript = call.transcript;
        recording.summary = call.summary;
        recording.objections = QJsonArray::fromStringList(call.objections);
        // The store's own error is not kept; only this fixed message reaches run().
        if (!_recordings.store(recording))
            _error = QStringLiteral("cannot store a demo recording");
    }
    // One number dialled by hand, not a lead.
    NewCallAttempt byHand;
    // This attempt has a contact name instead of a lead id. It lasts 30 s with no answered time,
    // and its talk duration is left at its default.
    byHand.userId = userId;
    byHand.phoneNumber = QStringLiteral("+44 20 7946 0958");
    byHand.contactName = QStringLiteral("Supplier hotline");
    byHand.status = QStringLiteral("verified_by_device_log");
    byHand.initiatedAt = _now - 5 * kHour;
    byHand.endedAt = _now - 5 * kHour + 30 * 1000;
    byHand.disposition = QStringLiteral("no_answer");
    byHand.notes = QString();
    check(_stores.calls.insert(byHand));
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
        // people.at() needs every message position (0, 3, 5, 9) to exist in the book.
        const demo::DemoPerson &person = people.at(message.lead);
        const qint64 leadId = leads.value(message.lead);
        NewMessage sent;
        sent.userId = userId;
        sent.leadId = leadId;
        // The thread id is the lead id, so each lead's messages form one thread.
        sent.threadId = leadId;
        sent.phoneNumber = person.phone;
        sent.contactName = person.firstName + QLatin1Char(' ') + person.lastName;
        // This is a plain text replacement rather than arg(), so the first name is inserted
        // literally wherever "%1" appears.
        sent.body = QString::fromUtf8(message.body).replace(QStringLiteral("%1"), person.firstName);
        sent.channel = QString::fromLatin1(message.channel);
        sent.direction = QString::fromLatin1(message.direction);
        sent.status = QString::fromLatin1(message.status);
        if (message.error)
            sent.errorMessage = QString::fromLatin1(message.error);
        if (message.attachment)
            sent.attachmentName = QString::fromLatin1(message.attachment);
        // Lead 0's three messages are 26, 25 and 24 hours old, so they read in order as a short
        // conversation.
        sent.createdAt = _now - message.ago;
        check(_stores.messages.insert(sent));
    }
    const QStringList notes { QStringLiteral(
                                  "Decision maker is the co-owner; include her on emails."),
        QStringLiteral("Prefers WhatsApp over calls during work hours.") };
    // The notes go to the leads at positions 0 and 3, dated one and two days back.
    for (int i = 0; i < notes.size(); ++i)
        check(_stores.leadNotes.insert(
            userId, leads.value(i * 3), notes.at(i), _now - (i + 1) * kDay));
}

} // namespace tavro::server
