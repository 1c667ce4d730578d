#pragma once

#include <QValidator>

namespace tavro {

// Accepts up to `length` digits. White space typed or pasted around or between the digits is
// dropped rather than refused, so a code copied from an e-mail with a trailing blank still fits.
class DigitCodeValidator : public QValidator {
    Q_OBJECT
public:
    explicit DigitCodeValidator(int length, QObject *parent = nullptr);

    State validate(QString &input, int &pos) const override;
    int length() const { return _length; }

private:
    int _length;
};

} // namespace tavro
