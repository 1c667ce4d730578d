#include "widgets/digit_code_validator.h"

namespace tavro {

DigitCodeValidator::DigitCodeValidator(int length, QObject *parent)
    : QValidator(parent), _length(length)
{ }

QValidator::State DigitCodeValidator::validate(QString &input, int &pos) const
{
    QString digits;
    digits.reserve(input.size());
    int newPos = 0;
    for (int i = 0; i < input.size(); ++i) {
        const QChar c = input.at(i);
        if (c.isSpace())
            continue;
        // Only ASCII digits: other scripts' digits would not be read as a code by the server.
        if (c < u'0' || c > u'9')
            return Invalid;
        digits.append(c);
        if (i < pos)
            ++newPos;
    }
    if (digits.size() > _length)
        return Invalid;
    input = digits;
    pos = newPos;
    return digits.size() == _length ? Acceptable : Intermediate;
}

} // namespace tavro
