#include "demo/demo_seed.h"

#include "auth/secrets.h"
#include "core/server_clock.h"
#include "domain/recording_store.h"
#include "domain/vocabulary.h"
#include "storage/database.h"

#include <QJsonArray>
#include <QJsonDocument>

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
    {"agent@tavro.test", "Amira Khan", "+44 7700 900123", false, "TAVRO-COMPANION-AK01"},
    {"otp.agent@tavro.test", "Leo Martin", "+33 6 12 34 56 78", true, "TAVRO-COMPANION-LM02"},
    {"second.agent@tavro.test", "Priya Nair", "+91 98450 12345", false, "TAVRO-COMPANION-PN03"},
};

} // namespace

DemoSeed::DemoSeed(Database &db, RecordingStore &recordings)
    : _db(db)
    , _recordings(recordings)
{
}

bool DemoSeed::run(const QString &password, QString *error)
{
    Transaction transaction(_db);
    if (!seedAgents(password, error))
        return false;
    if (!transaction.commit()) {
        *error = QStringLiteral("demo data could not be saved: %1").arg(_db.lastError());
        return false;
    }
    return true;
}

bool DemoSeed::seedAgents(const QString &password, QString *error)
{
    const QString permissions = QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(agentPermissions())).toJson(QJsonDocument::Compact));
    for (const DemoAgent &agent : kAgents) {
        const std::optional<QString> hash = hashPassword(password);
        if (!hash) {
            *error = QStringLiteral("cannot hash the demo password");
            return false;
        }
        const auto id = _db.insert(QStringLiteral("INSERT INTO users (email, name, phone, password_hash, "
                                                  "otp_enabled, permissions, companion_device_id, "
                                                  "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                                   {QString::fromLatin1(agent.email), QString::fromUtf8(agent.name),
                                    QString::fromLatin1(agent.phone), *hash, agent.otp ? 1 : 0,
                                    permissions, QString::fromLatin1(agent.companionDeviceId),
                                    ServerClock::nowMs()});
        if (!id) {
            *error = QStringLiteral("cannot create demo agent: %1").arg(_db.lastError());
            return false;
        }
    }
    return true;
}

} // namespace tavro::server
