#pragma once

// The phone's file system as its shell and the sync service see it: shared storage ("/sdcard",
// "/storage/emulated/0", "/storage/self/primary") is a host folder; the rest is a fixed,
// read-only skeleton. No phone path ever reaches a host file outside the folder.

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace phonesim {

class PhoneStorage {
public:
    struct Entry {
        QString name;
        bool directory = false;
        qint64 size = 0;
        QDateTime modified;
        // st_mode as the phone reports it.
        quint32 mode = 0;
    };
    enum class Error { None, NotFound, NotDirectory, PermissionDenied, ReadOnly, IsDirectory };

    explicit PhoneStorage(QString hostRoot);

    QString hostRoot() const { return _hostRoot; }
    // The absolute, cleaned phone path of `path` typed in `cwd`.
    static QString absolutePath(const QString &path, const QString &cwd = QStringLiteral("/"));
    // The host file behind a phone path in shared storage; empty elsewhere or when a link on the
    // way leads out of the folder.
    QString hostPath(const QString &phonePath) const;
    // The phone path of a host file inside the folder (as "/sdcard/...").
    QString phonePathOf(const QString &hostFile) const;

    std::optional<Entry> stat(const QString &phonePath, Error *error = nullptr) const;
    // Entries of a folder, by name; `error` says why there are none.
    std::optional<QList<Entry>> list(const QString &phonePath, Error *error = nullptr) const;
    std::optional<QByteArray> read(const QString &phonePath, Error *error = nullptr) const;
    bool write(const QString &phonePath, const QByteArray &bytes, bool append, Error *error);
    bool remove(const QString &phonePath, bool recursive, Error *error);

    static QString errorText(Error error);

private:
    QString _hostRoot;
};

} // namespace phonesim
