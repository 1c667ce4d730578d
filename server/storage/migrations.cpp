/*
 * Builds the server's SQLite schema as an ordered list of statement batches, one per schema
 * version, and records how far a database has got in SQLite's user_version header field.
 * migrateSchema() reads that number and refuses a database newer than the list. It then applies
 * each missing batch in order, each inside its own Transaction together with raising user_version,
 * so a failure leaves the file at its last whole version. The tables rely on foreign keys, which
 * Database turns on per connection, for their ON DELETE CASCADE and SET NULL rules. CHECK clauses
 * limit several state, status and direction columns to listed words.
 */
#include "storage/migrations.h"

#include "storage/database.h"

#include <QStringList>

namespace tavro::server {

namespace {

// Times are milliseconds since the Unix epoch. Every agent-owned table carries user_id, and every
// query of a route filters on it.
const QStringList kVersion1 {
    // failed_logins and locked_until are no longer used (sign-in throttling is kept in memory);
    // they stay because stored databases have them.
    QStringLiteral(R"(CREATE TABLE users (
        id INTEGER PRIMARY KEY,
        email TEXT NOT NULL UNIQUE COLLATE NOCASE,
        name TEXT NOT NULL,
        phone TEXT NOT NULL DEFAULT '',
        password_hash TEXT NOT NULL,
        otp_enabled INTEGER NOT NULL DEFAULT 0,
        permissions TEXT NOT NULL DEFAULT '[]',
        companion_device_id TEXT NOT NULL DEFAULT '',
        failed_logins INTEGER NOT NULL DEFAULT 0,
        locked_until INTEGER NOT NULL DEFAULT 0,
        created_at INTEGER NOT NULL))"),
    QStringLiteral(R"(CREATE TABLE api_tokens (
        id INTEGER PRIMARY KEY,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        token_hash TEXT NOT NULL UNIQUE,
        device_id TEXT NOT NULL DEFAULT '',
        platform TEXT NOT NULL DEFAULT '',
        created_at INTEGER NOT NULL,
        last_seen_at INTEGER NOT NULL,
        revoked_at INTEGER))"),
    QStringLiteral(R"(CREATE TABLE one_time_codes (
        id INTEGER PRIMARY KEY,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        purpose TEXT NOT NULL CHECK (purpose IN ('login', 'reset')),
        challenge_hash TEXT UNIQUE,
        code_salt BLOB NOT NULL,
        code_hash BLOB NOT NULL,
        attempts INTEGER NOT NULL DEFAULT 0,
        resends INTEGER NOT NULL DEFAULT 0,
        state TEXT NOT NULL DEFAULT 'live' CHECK (state IN ('live', 'used', 'void', 'replaced')),
        expires_at INTEGER NOT NULL,
        created_at INTEGER NOT NULL))"),
    QStringLiteral("CREATE INDEX one_time_codes_user ON one_time_codes(user_id, purpose, state)"),
    QStringLiteral(R"(CREATE TABLE campaigns (
        id INTEGER PRIMARY KEY,
        name TEXT NOT NULL UNIQUE,
        description TEXT NOT NULL DEFAULT ''))"),
    QStringLiteral(R"(CREATE TABLE leads (
        id INTEGER PRIMARY KEY,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        campaign_id INTEGER REFERENCES campaigns(id) ON DELETE SET NULL,
        first_name TEXT NOT NULL,
        last_name TEXT,
        phone TEXT NOT NULL,
        alternate_phone TEXT,
        email TEXT,
        company TEXT,
        category TEXT,
        status TEXT NOT NULL DEFAULT 'new',
        lead_score INTEGER NOT NULL DEFAULT 50,
        notes TEXT,
        import_notes TEXT,
        source TEXT NOT NULL DEFAULT 'desktop_crm',
        created_at INTEGER NOT NULL,
        updated_at INTEGER NOT NULL))"),
    QStringLiteral("CREATE INDEX leads_user ON leads(user_id, id)"),
    QStringLiteral(R"(CREATE TABLE lead_notes (
        id INTEGER PRIMARY KEY,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        lead_id INTEGER NOT NULL REFERENCES leads(id) ON DELETE CASCADE,
        note TEXT NOT NULL,
        created_at INTEGER NOT NULL))"),
    QStringLiteral("CREATE INDEX lead_notes_lead ON lead_notes(lead_id)"),
    QStringLiteral(R"(CREATE TABLE scheduled_calls (
        id INTEGER PRIMARY KEY,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        lead_id INTEGER NOT NULL REFERENCES leads(id) ON DELETE CASCADE,
        title TEXT NOT NULL,
        notes TEXT,
        scheduled_at INTEGER NOT NULL,
        auto_queue INTEGER NOT NULL DEFAULT 1,
        status TEXT NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'completed')),
        completed_at INTEGER,
        created_at INTEGER NOT NULL))"),
    QStringLiteral(
        "CREATE INDEX scheduled_calls_user ON scheduled_calls(user_id, status, scheduled_at)"),
    QStringLiteral(R"(CREATE TABLE dialer_queue (
        id INTEGER PRIMARY KEY,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        lead_id INTEGER NOT NULL REFERENCES leads(id) ON DELETE CASCADE,
        scheduled_call_id INTEGER REFERENCES scheduled_calls(id) ON DELETE SET NULL,
        priority INTEGER NOT NULL DEFAULT 0,
        created_at INTEGER NOT NULL,
        UNIQUE (user_id, lead_id)))"),
    QStringLiteral(R"(CREATE TABLE call_attempts (
        id INTEGER PRIMARY KEY,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        lead_id INTEGER REFERENCES leads(id) ON DELETE SET NULL,
        phone_number TEXT NOT NULL,
        contact_name TEXT,
        source TEXT NOT NULL,
        sim_slot INTEGER NOT NULL DEFAULT 1,
        carrier_name TEXT NOT NULL DEFAULT '',
        verification_status TEXT NOT NULL DEFAULT 'pending_relay',
        relay_next_at INTEGER,
        initiated_at INTEGER NOT NULL,
        answered_at INTEGER,
        ended_at INTEGER,
        duration_seconds INTEGER NOT NULL DEFAULT 0,
        verified_duration_seconds INTEGER NOT NULL DEFAULT 0,
        disposition TEXT,
        notes TEXT,
        disposed_at INTEGER))"),
    QStringLiteral("CREATE INDEX call_attempts_user ON call_attempts(user_id, initiated_at)"),
    QStringLiteral("CREATE INDEX call_attempts_relay ON call_attempts(relay_next_at)"),
    QStringLiteral(R"(CREATE TABLE recordings (
        id INTEGER PRIMARY KEY,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        call_attempt_id INTEGER NOT NULL REFERENCES call_attempts(id) ON DELETE CASCADE,
        file_name TEXT NOT NULL,
        original_name TEXT NOT NULL DEFAULT '',
        mime_type TEXT NOT NULL,
        file_size INTEGER NOT NULL,
        duration_seconds INTEGER NOT NULL DEFAULT 0,
        uploaded_by TEXT NOT NULL DEFAULT 'desktop',
        transcription_status TEXT NOT NULL DEFAULT 'none',
        transcript_text TEXT,
        ai_summary TEXT,
        ai_objections TEXT NOT NULL DEFAULT '[]',
        created_at INTEGER NOT NULL))"),
    QStringLiteral("CREATE INDEX recordings_call ON recordings(call_attempt_id)"),
    QStringLiteral(R"(CREATE TABLE messages (
        id INTEGER PRIMARY KEY,
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        lead_id INTEGER REFERENCES leads(id) ON DELETE SET NULL,
        thread_id INTEGER NOT NULL,
        phone_number TEXT NOT NULL,
        contact_name TEXT NOT NULL,
        body TEXT NOT NULL,
        channel TEXT NOT NULL,
        direction TEXT NOT NULL CHECK (direction IN ('outbound', 'inbound')),
        status TEXT NOT NULL,
        error_message TEXT,
        attachment_name TEXT,
        attachment_file TEXT,
        deliver_at INTEGER,
        created_at INTEGER NOT NULL))"),
    QStringLiteral("CREATE INDEX messages_user ON messages(user_id, created_at)"),
    QStringLiteral("CREATE INDEX messages_delivery ON messages(deliver_at)"),
    QStringLiteral(R"(CREATE TABLE message_templates (
        id INTEGER PRIMARY KEY,
        user_id INTEGER REFERENCES users(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        channel TEXT NOT NULL DEFAULT 'sms',
        body TEXT NOT NULL))"),
    QStringLiteral(R"(CREATE TABLE call_scripts (
        id INTEGER PRIMARY KEY,
        user_id INTEGER REFERENCES users(id) ON DELETE CASCADE,
        name TEXT NOT NULL,
        greeting TEXT NOT NULL,
        objections TEXT NOT NULL DEFAULT '[]'))"),
};

// A callback that lifts a lead already waiting in the queue remembers the place it had, so moving
// or completing the callback puts the lead back there instead of dropping it.
const QStringList kVersion2 {
    QStringLiteral("ALTER TABLE dialer_queue ADD COLUMN priority_before_callback INTEGER"),
};

// The answers to agents' writes by Idempotency-Key, so that a resent write is applied once.
const QStringList kVersion3 {
    QStringLiteral(R"(CREATE TABLE idempotency_keys (
        user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
        idempotency_key TEXT NOT NULL,
        request_hash TEXT NOT NULL,
        status INTEGER NOT NULL,
        response_body BLOB NOT NULL,
        created_at INTEGER NOT NULL,
        PRIMARY KEY (user_id, idempotency_key)))"),
    QStringLiteral("CREATE INDEX idempotency_keys_age ON idempotency_keys(created_at)"),
};

// Password reset codes are kept by the e-mail address asked for, known or not, and limited by the
// requesting client address (see ResetCodes); reset rows in one_time_codes are no longer read.
const QStringList kVersion4 {
    QStringLiteral(R"(CREATE TABLE reset_codes (
        id INTEGER PRIMARY KEY,
        email_key TEXT NOT NULL,
        requested_from TEXT NOT NULL,
        code_salt BLOB NOT NULL,
        code_hash BLOB NOT NULL,
        state TEXT NOT NULL DEFAULT 'live' CHECK (state IN ('live', 'used', 'replaced')),
        expires_at INTEGER NOT NULL,
        created_at INTEGER NOT NULL))"),
    QStringLiteral("CREATE INDEX reset_codes_email ON reset_codes(email_key, state)"),
    QStringLiteral("CREATE INDEX reset_codes_requester ON reset_codes(requested_from)"),
    QStringLiteral("CREATE INDEX reset_codes_age ON reset_codes(created_at)"),
    QStringLiteral(R"(CREATE TABLE reset_guesses (
        email_key TEXT NOT NULL,
        address TEXT NOT NULL,
        wrong INTEGER NOT NULL,
        updated_at INTEGER NOT NULL,
        PRIMARY KEY (email_key, address)))"),
    QStringLiteral("DELETE FROM one_time_codes WHERE purpose = 'reset'"),
};

// Batch i of this list is schema version i + 1. A new version goes on the end. A database whose
// user_version already covers a batch never runs it again, so editing an old batch only reaches
// databases that have not passed it yet. Version 2's added column is NULL in existing rows. Among
// the constraints: users.email compares without regard to ASCII case, dialer_queue holds a lead at
// most once per agent, idempotency_keys one answer per agent and key, and reset_guesses one
// counter per e-mail key and address.
const QList<QStringList> kMigrations { kVersion1, kVersion2, kVersion3, kVersion4 };

} // namespace

int schemaVersion(Database &db)
{
    return db.scalar(QStringLiteral("PRAGMA user_version"), {}, 0).toInt();
}

bool migrateSchema(Database &db, QString *error)
{
    const int current = schemaVersion(db);
    // Example: a file at 5 while four batches are listed here fails with "schema 5 is newer than
    // this server (4)" and is left untouched.
    if (current > kMigrations.size()) {
        if (error)
            *error = QStringLiteral("database schema %1 is newer than this server (%2)")
                         .arg(current)
                         .arg(kMigrations.size());
        // error may be null; the false return alone then reports the failure.
        return false;
    }
    // Example: a database at 2 runs versions 3 and 4; one at 4 skips the loop and returns true.
    for (int version = current + 1; version <= kMigrations.size(); ++version) {
        // One transaction per version: its statements and the user_version change commit together.
        // It holds the writer gate, so no other thread writes while a version is applied. SQLite
        // runs CREATE, ALTER and DELETE inside the transaction too.
        Transaction transaction(db);
        // kMigrations.at(version - 1): version 3 runs kVersion3's statements, in list order.
        for (const QString &statement : kMigrations.at(version - 1)) {
            // The first failing statement stops migration. Returning destroys the Transaction,
            // which rolls back that version's earlier statements, while versions already committed
            // stay.
            if (!db.run(statement)) {
                if (error)
                    *error = QStringLiteral("migration %1 failed: %2")
                                 .arg(version)
                                 .arg(db.lastError());
                return false;
            }
        }
        // PRAGMA takes no bound values; the version is our own integer.
        if (!db.run(QStringLiteral("PRAGMA user_version = %1").arg(version))
            || !transaction.commit()) {
            // Reached when raising user_version fails or the commit does. After a failed run the
            // Transaction's destructor rolls back on return. A failed outermost commit was already
            // rolled back in Database::commit().
            if (error)
                *error = QStringLiteral("migration %1 failed: %2").arg(version).arg(db.lastError());
            return false;
        }
    }
    // Every listed version is now applied, or none was missing.
    return true;
}

} // namespace tavro::server
