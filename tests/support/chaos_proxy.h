#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QRandomGenerator>
#include <QString>

// What the chaos proxy does to one answer of the CRM server. Pure: from an answer and a random
// source to the answer sent on (or the way the exchange is broken), so the same seed gives the
// same mutations in the same order.
namespace tavro::chaos {

enum class Kind {
    None,
    InvalidUtf8, // bytes that are not UTF-8 inside a text value
    DeepJson, // ten thousand nested arrays
    HugeArray, // a list grown to ten thousand copies of its first element
    HugeString, // a text value made a megabyte long
    WrongType, // a value replaced by one of another JSON type
    Null, // a value replaced by null
    MissingKey, // a key taken out of an object
    HugeNumber, // a number made huge, negative, fractional or not a number at all
    OddDate, // a date text made impossible
    Bidi, // direction overrides and isolates inside a text value
    HtmlError, // a 4xx or 5xx status with an HTML page
    Reset, // the connection cut without an answer
    Drip, // the answer sent a few bytes at a time
    Hang, // no answer at all, the connection kept open
    KindCount
};

QString kindName(Kind kind);

struct Answer {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
};

// The mutated answer; `kind` says what was done. Reset, Drip and Hang leave the answer as it is
// (the proxy breaks the exchange itself). JSON mutations on a body that is not JSON fall back to
// an HTML error page.
Answer mutate(const Answer &answer, Kind kind, QRandomGenerator &random);

// A kind drawn at random, with `rate` the chance of any mutation at all.
Kind draw(QRandomGenerator &random, double rate);

} // namespace tavro::chaos
