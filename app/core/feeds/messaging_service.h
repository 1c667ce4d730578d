#pragma once

#include "models/message_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

class QTimer;

namespace tavro {

// The agent's conversations: one thread per phone number, rebuilt from the server's SMS history and
// the agent's leads, plus the messages sent from this desktop, shown at once as "queued" or
// "failed". Nothing is kept on disk.
class MessagingService : public QObject {
    Q_OBJECT
public:
    static MessagingService *instance();

    // A copy; the service's list never leaves it.
    QList<ConversationThread> threads() const { return _threads; }
    int totalUnreadCount() const;

    // Merges the server's history and leads into the threads current when the answers arrive, so
    // overlapping loads never lose each other's changes. Does nothing when signed out. A failed
    // fetch, or a history row that does not decode, drops the whole load: the threads stay as
    // they were and lastLoadFailure says why.
    QCoro::Task<void> loadRealConversations();
    // Why the last load did not read the server, in words for the agent; empty after a load
    // that did, and before the first one ends.
    QString lastLoadFailure() const { return _lastLoadFailure; }
    // Whether a load has read the server since sign-in: before that, no threads means nothing
    // is known yet rather than no conversations.
    bool hasLoaded() const { return _hasLoaded; }

    // Asks the companion phone, through the server, to send the message, and records it in its
    // thread whatever the answer. True when the relay accepted it. A blank request (nothing to
    // send, or no number for anything but a file push) is refused without a trace.
    QCoro::Task<bool> sendSms(QString contactName, QString body, QString phoneNumber,
        QString channel = QStringLiteral("sms"), std::optional<qint64> leadId = std::nullopt,
        std::optional<QString> attachmentPath = std::nullopt);

    // Every thread is built with no unread messages, so there is nothing to clear.
    void markThreadAsRead(qint64 threadId);

    // Sign-out: forgets every thread and pending refresh. Loads and sends still in flight from
    // before are dropped when they come back, so one agent's threads never reach the next.
    void reset();

    static QString _digitsKey(const QString &text);

    // The follow-up refreshes that are pending, by their full delay; empty when idle.
    QList<std::chrono::milliseconds> pendingRefreshes() const;
    // Test-only: shortens the follow-up delays by this factor. Production code never calls it.
    static void setRefreshTimeScaleForTests(double scale);

signals:
    // Every change of the list, as a snapshot. Delivered through the event loop, after the call
    // that changed the list has returned; a listener that connects later gets only later changes.
    void threadsStream(const QList<tavro::ConversationThread> &threads);

private:
    MessagingService();
    void _publish();
    void _startFollowUpRefreshes();

    QList<ConversationThread> _threads;
    QString _lastLoadFailure;
    bool _hasLoaded = false;
    QTimer *_refreshTimerShort = nullptr;
    QTimer *_refreshTimerLong = nullptr;
    // Bumped by reset(); work that started before a reset does not touch the new session's list.
    quint64 _session = 0;
};

} // namespace tavro
