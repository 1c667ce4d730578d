#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantList>
#include <optional>

namespace tavro::server {

class Database;
class RecordingStore;
struct Stores;

// The demo data set: three agents (Amira Khan without OTP, Leo Martin with e-mail OTP, Priya Nair
// owning the records used in ownership checks) and, for each, a realistic book of business dated
// relative to the moment of seeding: leads in every stage, a dialer queue, callbacks overdue, due,
// later today and next week, a call history with recordings, SMS and WhatsApp threads, notes.
class DemoSeed {
public:
    DemoSeed(Database &db, Stores &stores, RecordingStore &recordings);
    bool run(const QString &password, QString *error);

private:
    qint64 insert(const QString &sql, const QVariantList &binds);
    qint64 check(const std::optional<qint64> &id); // the id, or 0 with the error kept
    void seedCatalogue();
    qint64 seedAgent(int index, const QString &password, const QString &permissions);
    QList<qint64> seedLeads(int index, qint64 userId);
    void seedQueue(qint64 userId, const QList<qint64> &leads);
    void seedCallbacks(qint64 userId, const QList<qint64> &leads);
    void seedCalls(int index, qint64 userId, const QList<qint64> &leads);
    void seedMessages(int index, qint64 userId, const QList<qint64> &leads);

    Database &_db;
    Stores &_stores;
    RecordingStore &_recordings;
    QList<qint64> _campaigns;
    qint64 _now = 0;
    QString _error;
};

} // namespace tavro::server
