#pragma once

#include <QString>

namespace tavro {

// Button texts are read for keyboard mnemonics: "&" marks the next letter as the Alt shortcut.
// Texts that show a real ampersand ("Verify OTP & Sign In") go through this first.
inline QString literalButtonText(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// What a button with this text shows, for its accessible name: "&&" shows as "&".
inline QString shownButtonText(QString text)
{
    return text.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

} // namespace tavro
