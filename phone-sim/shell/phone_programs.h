#pragma once

#include <QString>

namespace phonesim {

class PhoneState;
class PhoneStorage;
class ShellInterpreter;

// The phone's own programs that a desktop reaches through adb: getprop, dumpsys, am, input,
// telecom, cmd, service, ls, cat, rm, id. Each answers as the phone's would and changes the phone
// only through PhoneState.
void installPhonePrograms(ShellInterpreter &shell, PhoneState &phone, PhoneStorage &storage);

// Android key codes by name ("KEYCODE_CALL" -> 5) or number ("79"); -1 when unknown.
int androidKeyCode(const QString &key);

} // namespace phonesim
