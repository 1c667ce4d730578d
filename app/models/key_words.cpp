/*
 * Splits a key on underscores, dropping empty pieces, and lowercases each word. Listed initialisms
 * then go fully upper case and other words get only a capital first letter, all joined with
 * spaces, so "sms__otp_code" reads "SMS OTP Code".
 */
#include "models/key_words.h"

#include <QStringList>

namespace tavro {

QString keyWords(const QString &key)
{
    // Short words read letter by letter stay capitals.
    static const QStringList initialisms = { QStringLiteral("dnc"), QStringLiteral("sms"),
        QStringLiteral("sim"), QStringLiteral("usb"), QStringLiteral("crm"), QStringLiteral("ai"),
        QStringLiteral("otp"), QStringLiteral("id"), QStringLiteral("pc") };
    QStringList words = key.split(QLatin1Char('_'), Qt::SkipEmptyParts);
    for (QString &word : words) {
        word = word.toLower();
        word = initialisms.contains(word) ? word.toUpper() : word.left(1).toUpper() + word.mid(1);
    }
    return words.join(QLatin1Char(' '));
}

} // namespace tavro
