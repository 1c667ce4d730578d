/*
 * Reduces a client-supplied file name to its last path segment, drops unprintable characters,
 * quotes and angle brackets, then strips leading dots and caps the result at 120 characters.
 */
#include "domain/file_names.h"

namespace tavro::server {

QString safeDisplayName(const QString &clientFileName)
{
    QString name = clientFileName;
    const qsizetype slash
        = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (slash >= 0)
        name = name.mid(slash + 1);
    QString clean;
    for (const QChar c : name) {
        if (c.isPrint() && c != QLatin1Char('"') && c != QLatin1Char('<') && c != QLatin1Char('>'))
            clean.append(c);
    }
    clean = clean.trimmed();
    // All leading dots go, so "..name" becomes "name", and ".." alone ends up empty and becomes
    // "attachment".
    while (clean.startsWith(QLatin1Char('.')))
        clean.remove(0, 1);
    clean = clean.left(120);
    return clean.isEmpty() ? QStringLiteral("attachment") : clean;
}

} // namespace tavro::server
