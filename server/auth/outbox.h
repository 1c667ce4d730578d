#pragma once

#include <QString>
#include <atomic>

namespace tavro::server {

// The development mail sink: every e-mail the server would send becomes one JSON file
// "<epoch-ms>-<seq>.json" in the outbox folder (to, subject, kind, code, sent_at). Codes go only
// there, never to the log.
class Outbox {
public:
    explicit Outbox(QString directory);

    bool prepare(QString *error) const;
    bool send(const QString &to, const QString &subject, const QString &kind, const QString &code);
    QString directory() const { return _directory; }

private:
    QString _directory;
    std::atomic<quint64> _sequence { 0 };
};

} // namespace tavro::server
