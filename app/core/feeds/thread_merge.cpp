/*
 * Builds and updates conversation threads, keyed by the digits of their phone number.
 * mergeConversations seeds an insertion-ordered map with the current threads. It folds in each
 * history row, either as a new thread or as a merged message, then each lead, either as a new
 * lead-only thread or as a rename. Finally it sorts by latest activity. withOutgoingMessage adds
 * the desktop's optimistic copy of a send, and prepareSend first normalises the request's number,
 * channel, text and attachment name.
 */
#include "core/feeds/thread_merge.h"

#include "models/json_fields.h"
#include "models/key_words.h"
#include "models/shown_values.h"

#include <QHash>
#include <algorithm>

namespace tavro {

namespace {

// Insertion-ordered map from thread key to thread: a replaced thread keeps its first position.
class ThreadMap {
public:
    bool contains(const QString &key) const { return _byKey.contains(key); }
    ConversationThread value(const QString &key) const { return _byKey.value(key); }

    // Inserting again replaces the thread but keeps its place: with keys A, B, a new A gives
    // values A (new), B.
    void insert(const QString &key, const ConversationThread &thread)
    {
        if (!_byKey.contains(key))
            _order.append(key);
        _byKey.insert(key, thread);
    }

    QList<ConversationThread> values() const
    {
        QList<ConversationThread> out;
        out.reserve(_order.size());
        for (const QString &key : _order)
            out.append(_byKey.value(key));
        return out;
    }

private:
    // Each key is listed once, in first-insertion order; _byKey holds the current thread for each
    // key.
    QList<QString> _order;
    QHash<QString, ConversationThread> _byKey;
};

ConversationThread threadFromMessage(const MessageModel &message, const QString &phone)
{
    ConversationThread::Fields fields;
    fields.id = message.threadId();
    fields.contactName = message.contactName();
    fields.phoneNumber = phone;
    fields.lastMessage = message.body();
    fields.lastTimestamp = message.timestamp();
    fields.messages = { message };
    return ConversationThread(fields);
}

ConversationThread withHistoryMessage(const ConversationThread &thread, const MessageModel &message)
{
    // Checking by id before the looser isSameMessage keeps the result to one copy per message.
    QList<MessageModel> messages = thread.messages();
    // The message's own id first: a body match elsewhere in the thread would leave its earlier
    // copy beside it, and every later load would add one more.
    auto same = std::find_if(messages.begin(), messages.end(),
        [&](const MessageModel &m) { return m.id() == message.id(); });
    if (same == messages.end()) {
        same = std::find_if(messages.begin(), messages.end(),
            [&](const MessageModel &m) { return isSameMessage(m, message); });
    }
    if (same != messages.end())
        *same = message;
    else
        messages.append(message);
    // The stable sort keeps messages with equal timestamps in their existing order, so the newest
    // one is the last of those.
    std::stable_sort(messages.begin(), messages.end(),
        [](const MessageModel &a, const MessageModel &b) { return a.timestamp() < b.timestamp(); });
    // messages holds at least the incoming message, so it is never empty here.
    const MessageModel &newest = messages.constLast();
    // An incoming message without a contact name keeps the thread's name; the id and the phone
    // number stay as they were.
    return thread.copyWith({
        .contactName
        = message.contactName().isEmpty() ? thread.contactName() : message.contactName(),
        .lastMessage = newest.body(),
        .lastTimestamp = newest.timestamp(),
        .messages = messages,
    });
}

ConversationThread threadFromLead(const LeadModel &lead, const QString &phone, const QDateTime &now)
{
    ConversationThread::Fields fields;
    fields.id = lead.id();
    fields.contactName = lead.fullName();
    fields.phoneNumber = phone;
    fields.lastMessage = leadThreadPreview(lead);
    // A lead-only thread is stamped with the rebuild time, so it sorts as fresh activity.
    fields.lastTimestamp = now;
    return ConversationThread(fields);
}

} // namespace

QString phoneDigitsKey(const QString &text)
{
    QString digits;
    // Only ASCII digits count: "(098) 765" gives "098765".
    for (const QChar c : text) {
        if (c >= u'0' && c <= u'9')
            digits.append(c);
    }
    return digits;
}

bool isSameMessage(const MessageModel &existing, const MessageModel &incoming)
{
    if (existing.id() == incoming.id())
        return true;
    if (existing.body() != incoming.body())
        return false;
    // Whole seconds, truncated: 14.999 s apart is still the same message, 15 s is not.
    const qint64 apartMs = existing.timestamp().msecsTo(incoming.timestamp());
    // qAbs makes the order of the two times irrelevant; an equal id has already matched above,
    // whatever the bodies.
    return qAbs(apartMs) / 1000 <= 14;
}

QString leadThreadPreview(const LeadModel &lead)
{
    const std::optional<QString> company = lead.company();
    // With a non-empty company the preview is "<company> • Status: <status words>"; otherwise it
    // shows the lead score, or shownvalue::kUnknown when there is none.
    if (company && !company->isEmpty())
        return QStringLiteral("%1 • Status: %2").arg(*company, keyWords(lead.status()));
    const std::optional<qint64> score = shownvalue::leadScore(lead.leadScore());
    return QStringLiteral("Assigned CRM Lead • Priority: %1")
        .arg(score ? QString::number(*score) : shownvalue::kUnknown);
}

std::optional<QList<ConversationThread>> mergeConversations(
    const QList<ConversationThread> &current, const QList<QJsonObject> &history,
    const QList<LeadModel> &leads, const QDateTime &now)
{
    ThreadMap map;
    // Current threads whose number has no digits are dropped from the result; when two share a
    // key, the later one wins and takes the first one's place.
    for (const ConversationThread &thread : current) {
        const QString key = phoneDigitsKey(thread.phoneNumber());
        if (!key.isEmpty())
            map.insert(key, thread);
    }

    for (const QJsonObject &row : history) {
        // A row whose phone is missing or not text gets the empty key and is skipped before
        // decoding, so it cannot fail the merge.
        const QString phone = jsonText(row.value(u"phone_number")).value_or(QString()).trimmed();
        const QString key = phoneDigitsKey(phone);
        if (key.isEmpty())
            continue;
        const std::optional<MessageModel> message = MessageModel::fromJson(row, now);
        // One row with digits that fails to decode discards the whole merge, including the rows
        // already applied.
        if (!message)
            return std::nullopt;
        if (!map.contains(key))
            map.insert(key, threadFromMessage(*message, phone));
        else
            map.insert(key, withHistoryMessage(map.value(key), *message));
    }

    for (const LeadModel &lead : leads) {
        const QString phone = lead.phone().trimmed();
        const QString key = phoneDigitsKey(phone);
        if (key.isEmpty())
            continue;
        if (!map.contains(key))
            map.insert(key, threadFromLead(lead, phone, now));
        else
            map.insert(key,
                map.value(key).copyWith({ .contactName = lead.fullName(), .phoneNumber = phone }));
    }

    QList<ConversationThread> threads = map.values();
    // The stable sort keeps threads with equal timestamps in map order.
    std::stable_sort(threads.begin(), threads.end(),
        [](const ConversationThread &a, const ConversationThread &b) {
            return a.lastTimestamp() > b.lastTimestamp();
        });
    return threads;
}

QList<ConversationThread> withOutgoingMessage(
    const QList<ConversationThread> &threads, const OutgoingSend &send)
{
    const QString key = phoneDigitsKey(send.phone);
    // found stays -1 for a number without digits or with no matching thread; the first thread that
    // matches is used.
    qsizetype found = -1;
    if (!key.isEmpty()) {
        for (qsizetype i = 0; i < threads.size(); ++i) {
            if (phoneDigitsKey(threads.at(i).phoneNumber()) == key) {
                found = i;
                break;
            }
        }
    }

    MessageModel::Fields fields;
    // The message id is the send time in milliseconds since the epoch.
    fields.id = send.now.toMSecsSinceEpoch();
    fields.contactName = send.contactName;
    fields.phoneNumber = send.phone;
    fields.body = send.text;
    fields.timestamp = send.now;
    fields.isOutgoing = true;
    fields.status = send.accepted ? QStringLiteral("queued") : QStringLiteral("failed");
    fields.channel = send.channel;
    fields.attachmentName = send.attachmentName;
    // A new thread's id is the count of threads plus one: with 3 threads it is 4.
    fields.threadId = found >= 0 ? threads.at(found).id() : threads.size() + 1;
    const MessageModel message(fields);

    QList<ConversationThread> out = threads;
    // An existing thread is updated where it stands and is not moved to the front; its messages
    // are not re-sorted.
    if (found < 0) {
        ConversationThread::Fields thread;
        thread.id = fields.threadId;
        thread.contactName = send.contactName;
        thread.phoneNumber = send.phone;
        thread.lastMessage = send.text;
        thread.lastTimestamp = send.now;
        thread.messages = { message };
        out.prepend(ConversationThread(thread));
    } else {
        const ConversationThread &old = threads.at(found);
        QList<MessageModel> messages = old.messages();
        messages.append(message);
        out[found] = old.copyWith(
            { .lastMessage = send.text, .lastTimestamp = send.now, .messages = messages });
    }
    return out;
}

std::optional<PreparedSend> prepareSend(const QString &body, const QString &phoneNumber,
    const QString &channel, const std::optional<QString> &attachmentPath)
{
    PreparedSend prepared;
    prepared.phone = phoneNumber.trimmed();
    prepared.channel = channel;
    // A path of only whitespace counts as no attachment.
    const bool hasAttachment = attachmentPath && !attachmentPath->trimmed().isEmpty();
    if (hasAttachment) {
        // Paths come from Windows and POSIX pickers alike.
        const qsizetype cut
            = std::max(attachmentPath->lastIndexOf(u'\\'), attachmentPath->lastIndexOf(u'/'));
        prepared.attachmentName = attachmentPath->mid(cut + 1);
        if (prepared.channel == u"sms")
            prepared.channel = QStringLiteral("whatsapp_business");
    }
    prepared.text = body.trimmed();
    if (prepared.text.isEmpty() && hasAttachment)
        prepared.text = QStringLiteral("📎 %1").arg(*prepared.attachmentName);

    // This check sees the channel after the sms switch. A blank number passes only for "file", and
    // the next check still refuses it when there is neither text nor attachment.
    if (prepared.phone.isEmpty() && prepared.channel != u"file")
        return std::nullopt;
    if (prepared.text.isEmpty() && !hasAttachment)
        return std::nullopt;
    if (prepared.phone.isEmpty())
        prepared.phone = QStringLiteral("SELF_DEVICE");
    return prepared;
}

} // namespace tavro
