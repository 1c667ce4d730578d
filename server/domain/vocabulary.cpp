/*
 * Defines the fixed value lists the desktop and server share, plus the rules built on them: how a
 * call outcome moves a lead's stage, which call sources the companion carries, and how phone text
 * is reduced to digits and checked. Each list is a function-local static, built on first use and
 * handed out by const reference.
 */
#include "domain/vocabulary.h"

#include <QRegularExpression>

namespace tavro::server {

// The list is built once on first call, so callers may keep the returned reference for the life of
// the program.
const QStringList &leadStages()
{
    static const QStringList stages { QStringLiteral("new"), QStringLiteral("contacted"),
        QStringLiteral("in_progress"), QStringLiteral("qualified"), QStringLiteral("converted"),
        QStringLiteral("unqualified"), QStringLiteral("dnc") };
    return stages;
}

const QStringList &dispositionKeys()
{
    static const QStringList keys { QStringLiteral("interested"),
        QStringLiteral("callback_requested"), QStringLiteral("busy"), QStringLiteral("no_answer"),
        QStringLiteral("not_interested"), QStringLiteral("wrong_number") };
    return keys;
}

const QStringList &messageChannels()
{
    static const QStringList channels { QStringLiteral("sms"), QStringLiteral("whatsapp_business"),
        QStringLiteral("file") };
    return channels;
}

const QStringList &relayStatuses()
{
    static const QStringList statuses { QStringLiteral("pending_relay"),
        QStringLiteral("relay_dialing"), QStringLiteral("verified_active"),
        QStringLiteral("relay_ended"), QStringLiteral("verified_by_device_log") };
    return statuses;
}

const QStringList &agentPermissions()
{
    static const QStringList permissions { QStringLiteral("leads.create"),
        QStringLiteral("leads.edit"), QStringLiteral("leads.delete"),
        QStringLiteral("calls.make") };
    return permissions;
}

// The order of checks matters: converted and dnc are tested before any outcome. For example,
// ("new", "busy") gives "contacted", ("qualified", "no_answer") stays "qualified", and ("dnc",
// "interested") stays "dnc". A disposition matching no branch falls through to the busy/no_answer
// rule.
QString stageAfterOutcome(const QString &currentStage, const QString &disposition)
{
    if (currentStage == QLatin1String("converted") || currentStage == QLatin1String("dnc"))
        return currentStage;
    if (disposition == QLatin1String("interested"))
        return QStringLiteral("qualified");
    if (disposition == QLatin1String("callback_requested"))
        return QStringLiteral("in_progress");
    if (disposition == QLatin1String("not_interested")
        || disposition == QLatin1String("wrong_number"))
        return QStringLiteral("unqualified");
    // busy, no_answer: someone tried; a lead further along keeps its stage.
    return currentStage == QLatin1String("new") ? QStringLiteral("contacted") : currentStage;
}

bool isCompanionCarried(const QString &source)
{
    return source == QLatin1String("direct_mobile_relay")
        || source == QLatin1String("android_app_sim")
        || source == QLatin1String("car_android_companion_relay");
}

// Only ASCII 0-9 survive, so "+44 (20) 7946" gives "44207946". Text with no digits gives an empty
// string.
QString phoneDigits(const QString &phone)
{
    QString digits;
    for (const QChar c : phone) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    return digits;
}

bool isPlausiblePhone(const QString &phone)
{
    // Compiled once. It allows only an optional leading plus, then digits, spaces, parentheses,
    // dots, slashes and hyphens.
    static const QRegularExpression allowed(QStringLiteral("^\\+?[0-9 ()./-]+$"));
    const int digits = phoneDigits(phone).size();
    // Both tests are needed: "(1)-2" matches the pattern but has only 2 digits, so it is rejected.
    return allowed.match(phone).hasMatch() && digits >= 5 && digits <= 15;
}

} // namespace tavro::server
