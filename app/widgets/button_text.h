#pragma once

#include <QString>

namespace tavro {

// Button texts are read for keyboard mnemonics: "&" marks the next letter as the Alt shortcut.
// Texts that show a real ampersand ("Verify OTP & Sign In") go through this first.
inline QString literalButtonText(QString text)
{
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace tavro
