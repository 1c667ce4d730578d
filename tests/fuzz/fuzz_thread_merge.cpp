// The conversation merge on any SMS history and leads (the input's JSON objects are both history
// rows and leads), loaded three times over as the 15-second poll does, with a local send after the
// first load that goes through the send rules. Threads stay one per number, sorted, with their
// first id; a thread holds each message id once and only ids it was given, so repeated loads cannot
// grow it without end.
#include "core/feeds/thread_merge.h"
#include "models/json_fields.h"
#include "models_fuzz_support.h"

#include <QHash>
#include <QSet>

namespace {

using tavro::ConversationThread;
using tavro::LeadModel;
using tavro::MessageModel;
using tavro::phoneDigitsKey;
using namespace Qt::StringLiterals;

struct Answers {
    QList<QJsonObject> history;
    QList<LeadModel> leads;
};

Answers answers(const uint8_t *data, size_t size)
{
    Answers out;
    fuzz::forEachRecord(data, size, [&](const QJsonValue &item) {
        if (!item.isObject())
            return;
        out.history.append(item.toObject());
        out.leads.append(LeadModel::fromJson(item.toObject()));
    });
    return out;
}

QString rowKey(const QJsonObject &row)
{
    // A number sent as a JSON number still names a thread, and then fails to decode.
    return phoneDigitsKey(tavro::jsonText(row.value(u"phone_number")).value_or(QString()));
}

// Every row with a number decodes, or the merge is refused as a whole.
bool decodes(const QList<QJsonObject> &history)
{
    for (const QJsonObject &row : history) {
        if (!rowKey(row).isEmpty() && !MessageModel::fromJson(row, fuzz::now()))
            return false;
    }
    return true;
}

void checkShape(const QList<ConversationThread> &threads)
{
    QSet<QString> keys;
    for (qsizetype i = 0; i < threads.size(); ++i) {
        const ConversationThread &thread = threads.at(i);
        const QString key = phoneDigitsKey(thread.phoneNumber());
        fuzz::check(!key.isEmpty() && !keys.contains(key), "one thread per number");
        keys.insert(key);
        fuzz::check(thread.unreadCount() == 0, "nothing unread");
        if (i > 0)
            fuzz::check(!(threads.at(i - 1).lastTimestamp() < thread.lastTimestamp()),
                "newest activity first");
        QSet<qint64> ids;
        for (const MessageModel &message : thread.messages()) {
            fuzz::check(!ids.contains(message.id()), "a message once per thread");
            ids.insert(message.id());
        }
    }
}

// What the rules say about the threads a merge produced from `current`.
void checkMerge(const QList<ConversationThread> &current, const Answers &in,
    const QList<ConversationThread> &merged)
{
    checkShape(merged);
    // The first source of a number names the thread's id: a kept thread, a history row's thread
    // id, a lead's id.
    QHash<QString, qint64> firstId;
    QStringList order;
    for (const ConversationThread &thread : current) {
        const QString key = phoneDigitsKey(thread.phoneNumber());
        if (!key.isEmpty() && !firstId.contains(key))
            firstId.insert(key, thread.id());
    }
    QSet<QString> fromHistory;
    for (const QJsonObject &row : in.history) {
        const QString key = rowKey(row);
        if (key.isEmpty())
            continue;
        fromHistory.insert(key);
        if (!firstId.contains(key))
            firstId.insert(key, MessageModel::fromJson(row, fuzz::now())->threadId());
    }
    QHash<QString, QSet<qint64>> knownIds;
    for (const ConversationThread &thread : current) {
        for (const MessageModel &message : thread.messages())
            knownIds[phoneDigitsKey(thread.phoneNumber())].insert(message.id());
    }
    for (const QJsonObject &row : in.history) {
        if (const QString key = rowKey(row); !key.isEmpty())
            knownIds[key].insert(MessageModel::fromJson(row, fuzz::now())->id());
    }
    QHash<QString, LeadModel> lastLead;
    for (const LeadModel &lead : in.leads) {
        const QString key = phoneDigitsKey(lead.phone().trimmed());
        if (key.isEmpty())
            continue;
        lastLead.insert(key, lead);
        if (!firstId.contains(key))
            firstId.insert(key, lead.id());
    }
    fuzz::check(merged.size() == firstId.size(), "every number has its thread");
    for (const ConversationThread &thread : merged) {
        const QString key = phoneDigitsKey(thread.phoneNumber());
        fuzz::check(thread.id() == firstId.value(key, -1), "a thread keeps its first id");
        if (lastLead.contains(key)) {
            const LeadModel &lead = lastLead[key];
            fuzz::check(thread.contactName() == lead.fullName()
                    && thread.phoneNumber() == lead.phone().trimmed(),
                "the lead names the thread");
        }
        // With one copy of each id, loads of the same answers cannot grow a thread for ever.
        for (const MessageModel &message : thread.messages())
            fuzz::check(knownIds.value(key).contains(message.id()), "no message made up");
        if (!fromHistory.contains(key))
            continue;
        const QList<MessageModel> messages = thread.messages();
        fuzz::check(!messages.isEmpty(), "a history thread holds messages");
        for (qsizetype i = 1; i < messages.size(); ++i)
            fuzz::check(!(messages.at(i).timestamp() < messages.at(i - 1).timestamp()),
                "oldest message first");
        fuzz::check(thread.lastMessage() == messages.constLast().body()
                && thread.lastTimestamp() == messages.constLast().timestamp(),
            "the newest message is the preview");
    }
}

std::optional<QList<ConversationThread>> load(
    const QList<ConversationThread> &current, const Answers &in)
{
    const auto merged = tavro::mergeConversations(current, in.history, in.leads, fuzz::now());
    fuzz::check(merged.has_value() == decodes(in.history), "refused exactly for a bad row");
    if (merged)
        checkMerge(current, in, *merged);
    return merged;
}

// The send rules on what an agent typed: number, body, channel and an attached file's path.
std::optional<tavro::PreparedSend> prepare(const QString &body, const QString &phone,
    const QString &channel, const std::optional<QString> &attachment)
{
    const auto prepared = tavro::prepareSend(body, phone, channel, attachment);
    const bool hasFile = attachment && !attachment->trimmed().isEmpty();
    const bool refused = (phone.trimmed().isEmpty() && channel != u"file")
        || (body.trimmed().isEmpty() && !hasFile);
    fuzz::check(prepared.has_value() == !refused, "refused exactly by the send rules");
    if (!prepared)
        return prepared;
    const QString fileName = hasFile ? attachment->section(u'/', -1).section(u'\\', -1) : QString();
    fuzz::check(prepared->attachmentName == (hasFile ? std::optional(fileName) : std::nullopt),
        "the file's name without its folders");
    fuzz::check(prepared->phone
            == (phone.trimmed().isEmpty() ? QStringLiteral("SELF_DEVICE") : phone.trimmed()),
        "the number trimmed, or the agent's own phone");
    fuzz::check(prepared->channel
            == (hasFile && channel == u"sms" ? QStringLiteral("whatsapp_business") : channel),
        "a file moves an SMS to WhatsApp Business");
    fuzz::check(prepared->text
            == (body.trimmed().isEmpty() ? QStringLiteral("📎 ") + fileName : body.trimmed()),
        "the body trimmed, or the file's name");
    return prepared;
}

// A send from the desktop to the number of the first row, as the messages screen does it.
QList<ConversationThread> sendTo(const QList<ConversationThread> &threads, const Answers &in)
{
    const QJsonObject row = in.history.value(0);
    const QJsonValue file = row.value(u"attachment_name");
    const auto prepared = prepare(row.value(u"body").toString(),
        row.value(u"phone_number").toString(), row.value(u"channel").toString(u"sms"_s),
        file.isString() ? std::optional(file.toString()) : std::nullopt);
    if (!prepared)
        return threads;
    const tavro::OutgoingSend send { .contactName = row.value(u"contact_name").toString(),
        .phone = prepared->phone,
        .text = prepared->text,
        .channel = prepared->channel,
        .attachmentName = prepared->attachmentName,
        .accepted = true,
        .now = fuzz::now().addSecs(5) };
    const QList<ConversationThread> out = tavro::withOutgoingMessage(threads, send);

    const QString key = phoneDigitsKey(send.phone);
    qsizetype at = -1;
    for (qsizetype i = 0; i < threads.size() && at < 0 && !key.isEmpty(); ++i)
        at = phoneDigitsKey(threads.at(i).phoneNumber()) == key ? i : -1;
    fuzz::check(out.size() == threads.size() + (at < 0 ? 1 : 0), "a new number adds one thread");
    const ConversationThread &thread = out.at(at < 0 ? 0 : at);
    fuzz::check(thread.messages().constLast().body() == send.text
            && thread.lastMessage() == send.text && thread.lastTimestamp() == send.now,
        "the send ends its thread");
    fuzz::check(at >= 0 || out.mid(1) == threads, "other threads stay where they were");
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::abortOnWarnings();
    const Answers in = answers(data, size);
    const auto first = load({}, in);
    if (!first)
        return 0;
    const auto second = load(sendTo(*first, in), in);
    load(*second, in);
    return 0;
}
