#pragma once

#include "models/message_model.h"

#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>
#include <QCoro/QCoroTask>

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
    // overlapping loads never lose each other's changes. Does nothing when signed out; a failed
    // fetch counts as an empty answer; a history row that does not decode drops the whole load.
    QCoro::Task<void> loadRealConversations();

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
    QTimer *_refreshTimerShort = nullptr;
    QTimer *_refreshTimerLong = nullptr;
    // Bumped by reset(); work that started before a reset does not touch the new session's list.
    quint64 _session = 0;
};

} // namespace tavro
