/*
 * Finds and creates per-user folders for private files. On POSIX the base is the runtime folder
 * when it exists and passes the ownership check, else a uid-named folder under the temp path. Each
 * folder is then made 0700 one level at a time and checked with lstat, so a link, a foreign owner
 * or a non-folder stops the chain. On Windows, folders are made with mkpath and no checks.
 */
#include "core/base/private_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#ifndef Q_OS_WIN
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tavro {

namespace {

#ifndef Q_OS_WIN

// A folder that only this user can enter: a real folder, ours, no access for group or others.
bool ownedPrivateFolder(const QByteArray &path, QString *why)
{
    struct stat info { };
    // lstat, not stat, so a symbolic link is judged as itself and fails the folder test instead of
    // passing as its target.
    if (::lstat(path.constData(), &info) != 0) {
        *why = QStringLiteral("cannot inspect %1").arg(QString::fromLocal8Bit(path));
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        *why = QStringLiteral("%1 is not a folder").arg(QString::fromLocal8Bit(path));
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        *why = QStringLiteral("%1 belongs to another account").arg(QString::fromLocal8Bit(path));
        return false;
    }
    // Ours but opened up (an older run, a copied folder): closing it again is safe.
    if ((info.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0) {
        *why = QStringLiteral("cannot make %1 private").arg(QString::fromLocal8Bit(path));
        return false;
    }
    return true;
}

QString userBase()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QString unused;
    // The reason is thrown away: a runtime folder that fails the check simply falls back to the
    // temp-based folder.
    if (!runtime.isEmpty() && runtime.startsWith('/') && ownedPrivateFolder(runtime, &unused))
        return QDir::cleanPath(QString::fromLocal8Bit(runtime));
    return QDir::cleanPath(QDir::tempPath() + QStringLiteral("/tavro-%1").arg(::geteuid()));
}

#endif

} // namespace

QString privateFolderPath(const QString &relative)
{
#ifdef Q_OS_WIN
    return QDir::cleanPath(QDir::tempPath() + QLatin1Char('/') + relative);
#else
    return QDir::cleanPath(userBase() + QLatin1Char('/') + relative);
#endif
}

namespace {

// Creates `relative` below `base` one folder at a time; on POSIX each one is made 0700 and must
// turn out to be a private folder of ours. `checkBase` also holds `base` itself to that.
std::optional<QString> ensureFoldersBelow(
    const QString &base, const QString &relative, bool checkBase, QString *error)
{
    QString why;
    const QString path = QDir::cleanPath(base + QLatin1Char('/') + relative);
#ifdef Q_OS_WIN
    Q_UNUSED(checkBase);
    if (!QDir().mkpath(path))
        why = QStringLiteral("cannot create %1").arg(QDir::toNativeSeparators(path));
#else
    // Only the parent of base is made with plain mkpath; from base (when it is checked) down,
    // folders come from mkdir with 0700 in the loop below.
    if (!QDir().mkpath(QFileInfo(base).path()))
        why = QStringLiteral("cannot create %1").arg(QFileInfo(base).path());
    QString current = base;
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Index -1 stands for base itself, so base "/tmp/tavro-1000" with relative "rec/calls" tries
    // mkdir on the base, then ".../rec", then ".../rec/calls"; the loop ends at the first reason
    // set.
    for (qsizetype i = checkBase ? -1 : 0; why.isEmpty() && i < parts.size(); ++i) {
        if (i >= 0)
            current += QLatin1Char('/') + parts[i];
        const QByteArray native = QFile::encodeName(current);
        // EEXIST is accepted because the check that follows decides whether the existing entry is
        // usable; any other mkdir error stops the chain.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
            why = QStringLiteral("cannot create %1").arg(current);
        else
            ownedPrivateFolder(native, &why);
    }
#endif
    if (!why.isEmpty()) {
        if (error)
            *error = why;
        return std::nullopt;
    }
    return path;
}

} // namespace

std::optional<QString> ensurePrivateFolder(const QString &relative, QString *error)
{
#ifdef Q_OS_WIN
    return ensureFoldersBelow(QDir::tempPath(), relative, false, error);
#else
    return ensureFoldersBelow(userBase(), relative, true, error);
#endif
}

std::optional<QString> ensurePrivateFolderUnder(
    const QString &base, const QString &relative, QString *error)
{
    if (!QFileInfo(base).isDir()) {
        if (error)
            *error = QStringLiteral("%1 is not a folder").arg(QDir::toNativeSeparators(base));
        return std::nullopt;
    }
    return ensureFoldersBelow(QDir::cleanPath(base), relative, false, error);
}

bool makeOwnerOnly(const QString &filePath)
{
#ifdef Q_OS_WIN
    Q_UNUSED(filePath);
    return true;
#else
    // Sets exactly owner read and write, which also removes any group or other bits.
    return QFile::setPermissions(filePath, QFile::ReadOwner | QFile::WriteOwner);
#endif
}

} // namespace tavro
