#pragma once

// Command lines of a hands-free modem (ITU-T V.250 as the Hands-Free Profile uses it): bytes are
// cut into lines at carriage returns, each line starts with "AT" and holds basic commands (one
// letter, "D" with its dial string) and extended ones ("+NAME", "+NAME=args", "+NAME?",
// "+NAME=?"), separated by ";".

#include <QByteArray>
#include <QList>
#include <QString>

namespace phonesim {

struct AtCommand {
    enum class Form { Action, Set, Read, Test };
    // Upper case: "" for a bare "AT", "D", "A", "H", "E", "+CHUP", "+VTS", "&F"...
    QString name;
    Form form = Form::Action;
    // Set: the text after "="; basic commands: the digits after the letter; "D": the dial string
    // with its closing ";" when it had one (a voice call).
    QString argument;

    bool operator==(const AtCommand &other) const = default;
};

struct AtLine {
    bool valid = false;
    QList<AtCommand> commands;
};

// One line without its carriage return. Not starting with "AT" (any case, after blanks), an
// unknown character or an unclosed quote makes the line invalid.
AtLine parseAtLine(const QByteArray &line);

// Cuts modem input into lines: carriage return ends a line, line feed is ignored, backspace
// takes back one character. A line longer than kMaxLine is returned once as an overflow.
class AtLineSplitter {
public:
    static constexpr qsizetype kMaxLine = 512;
    struct Line {
        QByteArray text;
        bool overflow = false;
        bool operator==(const Line &other) const = default;
    };
    QList<Line> feed(const QByteArray &bytes);

private:
    QByteArray _line;
    bool _overflow = false;
};

// The characters a dial string may hold (digits, * # + and the pause and modifier letters).
bool isDialCharacter(QChar c);
bool isDtmfTone(QChar c);

} // namespace phonesim
