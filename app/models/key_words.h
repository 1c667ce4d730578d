#pragma once

#include <QString>

namespace tavro {

// A server's key as words for the screen: "in_progress" and "IN_PROGRESS" read "In Progress",
// "direct_mobile_relay" reads "Direct Mobile Relay", "dnc" reads "DNC". Empty for an empty key.
QString keyWords(const QString &key);

} // namespace tavro
