/*
 * Maps the phone's file system onto one host folder. Paths under any shared-storage root resolve
 * to files under _hostRoot, a fixed read-only skeleton of system folders answers the rest, and
 * paths under /data are refused. absolutePath normalises each incoming path, and hostPath
 * translates it and rejects anything whose resolved target leaves the host folder. stat, list,
 * read, write and remove each try the host file first and fall back to the skeleton. Failures come
 * back as an Error through an optional out-pointer, and errorText turns that into a message.
 */
#include "phone/phone_storage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace phonesim {

namespace {

// Four aliases of one store: /sdcard/a and /storage/emulated/0/a both map to the same host file.
const QStringList kSharedRoots { QStringLiteral("/sdcard"), QStringLiteral("/storage/emulated/0"),
    QStringLiteral("/storage/self/primary"), QStringLiteral("/mnt/sdcard") };

// The read-only skeleton around shared storage: folder -> its entries.
const QMap<QString, QStringList> &skeleton()
{
    // Keys are absolute folder paths and values are bare child names; a child that is itself a key
    // can be listed further.
    static const QMap<QString, QStringList> folders {
        { QStringLiteral("/"),
            { "acct", "apex", "bin", "cache", "config", "d", "data", "dev", "etc", "mnt", "odm",
                "oem", "proc", "product", "sdcard", "storage", "sys", "system", "system_ext",
                "vendor" } },
        { QStringLiteral("/storage"), { "emulated", "self" } },
        { QStringLiteral("/storage/emulated"), { "0" } },
        { QStringLiteral("/storage/self"), { "primary" } },
        { QStringLiteral("/mnt"), { "sdcard" } },
        { QStringLiteral("/system"), { "bin", "etc", "framework", "lib64", "xbin" } },
        { QStringLiteral("/system/bin"),
            { "sh", "am", "cmd", "dumpsys", "getprop", "input", "ls", "service", "telecom" } },
        { QStringLiteral("/data"), {} },
    };
    return folders;
}

bool isPrivate(const QString &path)
{
    // The check includes the slash, so /database does not count as private.
    return path == u"/data" || path.startsWith(u"/data/");
}

PhoneStorage::Entry entryOf(const QFileInfo &info, const QString &name)
{
    PhoneStorage::Entry entry;
    entry.name = name;
    entry.directory = info.isDir();
    // Directories get one fixed size and mode and files one fixed mode, so host permissions are
    // not reflected.
    entry.size = entry.directory ? 3452 : info.size();
    entry.modified = info.lastModified();
    entry.mode = entry.directory ? 040771 : 0100660;
    return entry;
}

PhoneStorage::Entry skeletonEntry(const QString &name)
{
    PhoneStorage::Entry entry;
    entry.name = name;
    entry.directory = true;
    entry.size = 4096;
    entry.modified = QDateTime(QDate(2009, 1, 1), QTime(0, 0), Qt::UTC);
    entry.mode = 040755;
    return entry;
}

void setError(PhoneStorage::Error *slot, PhoneStorage::Error error)
{
    // Callers may pass a null error pointer when they do not need the reason.
    if (slot)
        *slot = error;
}

} // namespace

PhoneStorage::PhoneStorage(QString hostRoot) : _hostRoot(QDir(hostRoot).absolutePath()) { }

QString PhoneStorage::absolutePath(const QString &path, const QString &cwd)
{
    // Relative paths join onto cwd, so "../x" with cwd "/sdcard/a" gives "/sdcard/x".
    const QString joined = path.startsWith(u'/') ? path : cwd + u'/' + path;
    QString cleaned = QDir::cleanPath(joined);
    // cleanPath leaves a leading "//" alone; the phone treats it as "/".
    while (cleaned.startsWith(QLatin1String("//")))
        cleaned.remove(0, 1);
    return cleaned.isEmpty() ? QStringLiteral("/") : cleaned;
}

QString PhoneStorage::hostPath(const QString &phonePath) const
{
    const QString path = absolutePath(phonePath);
    for (const QString &root : kSharedRoots) {
        // Matches a root itself or anything below it, not a bare prefix: "/sdcardx" matches none
        // of the roots.
        if (path != root && !path.startsWith(root + u'/'))
            continue;
        // "/sdcard/DCIM/a.jpg" leaves "/DCIM/a.jpg", which is appended to the host root.
        const QString relative = path.mid(root.size());
        const QString host = QDir::cleanPath(_hostRoot + relative);
        // A link inside the folder may point anywhere; only what resolves inside it is served.
        const QFileInfo info(host);
        // Only existing paths and links are checked; a missing path is returned as it is, so that
        // write can create it.
        if (info.exists() || info.isSymLink()) {
            const QString canonical = info.canonicalFilePath();
            const QString rootCanonical = QFileInfo(_hostRoot).canonicalFilePath();
            // A dangling link has no canonical path and is refused together with targets outside
            // the folder.
            if (canonical.isEmpty()
                || (canonical != rootCanonical && !canonical.startsWith(rootCanonical + u'/')))
                return QString();
        }
        return host;
    }
    return QString();
}

QString PhoneStorage::phonePathOf(const QString &hostFile) const
{
    const QString absolute = QDir::cleanPath(QFileInfo(hostFile).absoluteFilePath());
    // The reverse of hostPath, always naming paths under /sdcard; a host file outside the folder
    // gives an empty string.
    if (absolute == _hostRoot)
        return QStringLiteral("/sdcard");
    if (!absolute.startsWith(_hostRoot + u'/'))
        return QString();
    return QStringLiteral("/sdcard") + absolute.mid(_hostRoot.size());
}

std::optional<PhoneStorage::Entry> PhoneStorage::stat(const QString &phonePath, Error *error) const
{
    const QString path = absolutePath(phonePath);
    const QString name = path == u"/" ? path : path.section(u'/', -1);
    const QString host = hostPath(path);
    if (!host.isEmpty()) {
        const QFileInfo info(host);
        if (!info.exists()) {
            setError(error, Error::NotFound);
            return std::nullopt;
        }
        return entryOf(info, name);
    }
    const auto &folders = skeleton();
    // The parent of "/system/bin/sh" is "/system/bin"; a path counts if it is a skeleton folder or
    // a name listed in its parent.
    const QString parent = path == u"/" ? QString() : absolutePath(path + QStringLiteral("/.."));
    if (folders.contains(path) || (folders.contains(parent) && folders[parent].contains(name))) {
        Entry entry = skeletonEntry(name);
        // Names in /system/bin are reported as executable files with a fixed size instead of
        // folders.
        if (parent == u"/system/bin") {
            entry.directory = false;
            entry.mode = 0100755;
            entry.size = 200000;
        }
        return entry;
    }
    // An unknown path under /data reports PermissionDenied rather than NotFound.
    if (isPrivate(path)) {
        setError(error, Error::PermissionDenied);
        return std::nullopt;
    }
    setError(error, Error::NotFound);
    return std::nullopt;
}

std::optional<QList<PhoneStorage::Entry>> PhoneStorage::list(
    const QString &phonePath, Error *error) const
{
    const QString path = absolutePath(phonePath);
    // The private check comes first, so listing /data is denied even though the skeleton holds it.
    if (isPrivate(path)) {
        setError(error, Error::PermissionDenied);
        return std::nullopt;
    }
    const QString host = hostPath(path);
    QList<Entry> entries;
    if (!host.isEmpty()) {
        const QFileInfo info(host);
        if (!info.exists()) {
            setError(error, Error::NotFound);
            return std::nullopt;
        }
        if (!info.isDir()) {
            setError(error, Error::NotDirectory);
            return std::nullopt;
        }
        const QDir dir(host);
        for (const QFileInfo &child :
            dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
            // Links are not followed out of the folder: only what resolves inside it is listed.
            if (child.isSymLink() && hostPath(phonePathOf(child.absoluteFilePath())).isEmpty())
                continue;
            entries.append(entryOf(child, child.fileName()));
        }
        return entries;
    }
    const auto &folders = skeleton();
    if (folders.contains(path)) {
        // Each child goes through stat, so "sdcard" under "/" shows the host folder's real entry
        // instead of a skeleton one.
        for (const QString &name : folders[path])
            entries.append(*stat(path == u"/" ? u'/' + name : path + u'/' + name));
        return entries;
    }
    // A path that stat knows but that is not a skeleton folder, such as /system/bin/sh, is a file.
    if (stat(path)) {
        setError(error, Error::NotDirectory);
        return std::nullopt;
    }
    setError(error, Error::NotFound);
    return std::nullopt;
}

std::optional<QByteArray> PhoneStorage::read(const QString &phonePath, Error *error) const
{
    const QString host = hostPath(phonePath);
    if (host.isEmpty()) {
        // Outside the host folder nothing is readable: skeleton folders give IsDirectory, skeleton
        // files PermissionDenied, and unknown paths keep stat's error.
        const std::optional<Entry> entry = stat(phonePath, error);
        if (entry)
            setError(error, entry->directory ? Error::IsDirectory : Error::PermissionDenied);
        return std::nullopt;
    }
    const QFileInfo info(host);
    if (!info.exists()) {
        setError(error, Error::NotFound);
        return std::nullopt;
    }
    if (info.isDir()) {
        setError(error, Error::IsDirectory);
        return std::nullopt;
    }
    QFile file(host);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, Error::PermissionDenied);
        return std::nullopt;
    }
    return file.readAll();
}

bool PhoneStorage::write(
    const QString &phonePath, const QByteArray &bytes, bool append, Error *error)
{
    const QString host = hostPath(phonePath);
    if (host.isEmpty()) {
        // Outside the host folder only /data paths get PermissionDenied; every other path is
        // read-only.
        setError(
            error, isPrivate(absolutePath(phonePath)) ? Error::PermissionDenied : Error::ReadOnly);
        return false;
    }
    if (QFileInfo(host).isDir()) {
        setError(error, Error::IsDirectory);
        return false;
    }
    // The parent folder must already exist, because write does not create folders.
    if (!QFileInfo(QFileInfo(host).absolutePath()).isDir()) {
        setError(error, Error::NotFound);
        return false;
    }
    QFile file(host);
    if (!file.open(append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate)) {
        setError(error, Error::PermissionDenied);
        return false;
    }
    // Success means every byte was written.
    return file.write(bytes) == bytes.size();
}

bool PhoneStorage::remove(const QString &phonePath, bool recursive, Error *error)
{
    const QString host = hostPath(phonePath);
    // The shared-storage root itself is not removed; like skeleton paths, it reports ReadOnly once
    // stat finds it.
    if (host.isEmpty() || host == _hostRoot) {
        const std::optional<Entry> entry = stat(phonePath, error);
        if (entry)
            setError(error, Error::ReadOnly);
        return false;
    }
    const QFileInfo info(host);
    // A dangling link does not exist but can still be removed.
    if (!info.exists() && !info.isSymLink()) {
        setError(error, Error::NotFound);
        return false;
    }
    // A link to a folder is removed as a link by QFile::remove and is not recursed into.
    if (info.isDir() && !info.isSymLink()) {
        if (!recursive) {
            setError(error, Error::IsDirectory);
            return false;
        }
        return QDir(host).removeRecursively();
    }
    return QFile::remove(host);
}

QString PhoneStorage::errorText(Error error)
{
    switch (error) {
    // None maps to an empty string, and each other code maps to one fixed message.
    case Error::None:
        return QString();
    case Error::NotFound:
        return QStringLiteral("No such file or directory");
    case Error::NotDirectory:
        return QStringLiteral("Not a directory");
    case Error::PermissionDenied:
        return QStringLiteral("Permission denied");
    case Error::ReadOnly:
        return QStringLiteral("Read-only file system");
    case Error::IsDirectory:
        return QStringLiteral("Is a directory");
    }
    return QString();
}

} // namespace phonesim
