#pragma once

#include <QString>

namespace tavro::server {

class Database;
class RecordingStore;

// The demo data set: three agents (Amira Khan without OTP, Leo Martin with e-mail OTP, Priya Nair
// owning the records used in ownership checks) and, for each, a realistic book of business dated
// relative to the moment of seeding.
class DemoSeed {
public:
    DemoSeed(Database &db, RecordingStore &recordings);
    bool run(const QString &password, QString *error);

private:
    bool seedAgents(const QString &password, QString *error);

    Database &_db;
    RecordingStore &_recordings;
};

} // namespace tavro::server
