#pragma once

#include <QRgb>
#include <QString>

class QPushButton;

namespace tavro {

// The filled send buttons of the two message composers (push a file, WhatsApp, SMS), alike in
// both so that the same action looks the same wherever the agent starts it.
QPushButton *messageSendButton(const QString &text, const QString &objectName, QRgb colour);

} // namespace tavro
