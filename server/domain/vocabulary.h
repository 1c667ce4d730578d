#pragma once

#include <QString>
#include <QStringList>

namespace tavro::server {

// The values the desktop and the server share.
const QStringList &leadStages(); // "new" ... "dnc"
const QStringList &dispositionKeys(); // "interested" ... "wrong_number"
const QStringList &messageChannels(); // "sms", "whatsapp_business", "file"
const QStringList &relayStatuses(); // "pending_relay" ... "verified_by_device_log", in order
const QStringList &agentPermissions(); // what every agent may do

// The stage a lead moves to after a call with this outcome, unless the agent picked one. Leads
// already converted or marked "dnc" keep their stage: an outcome never undoes those.
QString stageAfterOutcome(const QString &currentStage, const QString &disposition);

// Sources the simulated companion phone carries itself (and so records itself).
bool isCompanionCarried(const QString &source);

// The digits of a phone text; numbers are compared by these.
QString phoneDigits(const QString &phone);
// A phone number the server accepts: phone characters only, 5 to 15 digits.
bool isPlausiblePhone(const QString &phone);

} // namespace tavro::server
