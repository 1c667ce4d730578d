#pragma once

#include "models/lead_model.h"
#include "models/message_model.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace tavro {

// Conversation threads are keyed by the digits of their number, so "+91 98765 43210" and
// "919876543210" are one thread while "9876543210" is another. A text without digits has the empty
// key and never joins a thread.
QString phoneDigitsKey(const QString &text);

// The server's copy of a message sent from the desktop carries its own id and a time of its own;
// equal bodies less than 15 whole seconds apart are taken as the same message.
bool isSameMessage(const MessageModel &existing, const MessageModel &incoming);

// The preview of a thread that so far holds only a lead.
QString leadThreadPreview(const LeadModel &lead);

// Merges the SMS history (raw rows, server order) and the leads into `current`. Existing threads
// keep their place in the map and their id; rows and leads without digits in their number are
// skipped; the result is sorted newest activity first. A row replaces the message with its own id,
// else the first one `isSameMessage` takes for it, else joins the thread. Empty when a history
// row does not decode: the caller then keeps what it had.
std::optional<QList<ConversationThread>> mergeConversations(
    const QList<ConversationThread> &current, const QList<QJsonObject> &history,
    const QList<LeadModel> &leads, const QDateTime &now);

// A send as the desktop records it before the server knows about it.
struct OutgoingSend {
    QString contactName;
    QString phone; // may be "SELF_DEVICE", which has no digits and never joins a thread
    QString text;
    QString channel;
    std::optional<QString> attachmentName;
    bool accepted = false; // the relay took it: "queued", else "failed"
    QDateTime now;
};

// Appends the optimistic message to the thread of its number (in place, keeping its position), or
// puts a new thread in front when the number has none.
QList<ConversationThread> withOutgoingMessage(
    const QList<ConversationThread> &threads, const OutgoingSend &send);

// What a send request turns into before it goes to the relay.
struct PreparedSend {
    QString phone;
    QString text;
    QString channel;
    std::optional<QString> attachmentName;
};

// Applies the send rules: an attachment moves "sms" to WhatsApp Business and stands in for a blank
// body; a file push without a number goes to the agent's own phone. Empty when the request is
// refused (no number for a message, nothing to send).
std::optional<PreparedSend> prepareSend(const QString &body, const QString &phoneNumber,
    const QString &channel, const std::optional<QString> &attachmentPath);

} // namespace tavro
