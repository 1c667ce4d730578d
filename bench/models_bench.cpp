// maskNumbersInText over 1 MB of text against a floor measured in the same run: one pass of the
// same pattern over the same text, visiting every match without replacing anything. Masking must
// stay within 3x of the floor.
#include "models/lead_model.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>

namespace {

constexpr double limit = 3.0;
constexpr qsizetype textSize = 1024 * 1024;

// Call notes as agents write them: words, phone numbers in the usual shapes, and the short numbers
// (dates, references, amounts) that must stay as written.
QString notesText(std::mt19937 &random)
{
    const QStringList words {
        QStringLiteral("customer"),
        QStringLiteral("asked"),
        QStringLiteral("callback"),
        QStringLiteral("after"),
        QStringLiteral("lunch"),
        QStringLiteral("quote"),
        QStringLiteral("sent"),
        QStringLiteral("via"),
        QStringLiteral("WhatsApp,"),
        QStringLiteral("spoke"),
        QStringLiteral("with"),
        QStringLiteral("manager."),
        QStringLiteral("Ref"),
        QStringLiteral("order"),
        QStringLiteral("on"),
        QStringLiteral("₹4,500"),
        QStringLiteral("(urgent)"),
        QStringLiteral("नमस्ते"),
    };
    std::uniform_int_distribution<int> pick(0, 99);
    std::uniform_int_distribution<int> digit(0, 9);
    const auto digits = [&](int count) {
        QString out;
        for (int i = 0; i < count; ++i)
            out += QChar(u'0' + digit(random));
        return out;
    };
    QString text;
    text.reserve(textSize + 64);
    while (text.size() < textSize) {
        const int roll = pick(random);
        if (roll < 4)
            text += digits(10);
        else if (roll < 6)
            text += QStringLiteral("+91 ") + digits(5) + u' ' + digits(5);
        else if (roll < 7)
            text += digits(3) + u'-' + digits(3) + u'-' + digits(4);
        else if (roll < 9)
            text += QStringLiteral("2024-0") + digits(1) + u'-' + digits(2);
        else if (roll < 12)
            text += digits(1 + pick(random) % 5);
        else if (roll < 14)
            text += u'\n';
        else
            text += words[pick(random) % words.size()];
        text += u' ';
    }
    return text;
}

qint64 plainPass(const QString &text)
{
    // The masking pattern, as the lead record uses it.
    static const QRegularExpression pattern(
        QStringLiteral(R"((^|[^\d])(\+?\d[\d\s\-]{5,}\d)(?!\d))"));
    qint64 seen = 0;
    QRegularExpressionMatchIterator matches = pattern.globalMatch(text);
    while (matches.hasNext())
        seen += matches.next().capturedLength(2);
    return seen;
}

qint64 maskedSize(const QString &text)
{
    return tavro::LeadModel::maskNumbersInText(text).size();
}

double elapsedMs(const std::function<qint64()> &work, qint64 &sink)
{
    QElapsedTimer timer;
    timer.start();
    sink += work();
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::mt19937 random(20240501);
    const QString text = notesText(random);

    qint64 sink = 0;
    // One warm-up of each, so that neither pays for compiling the pattern.
    sink += plainPass(text) + maskedSize(text);
    // Interleaved, best of each, so that a burst of load on the machine hits both sides alike.
    double floorMs = 1e300;
    double maskMs = 1e300;
    for (int i = 0; i < runs; ++i) {
        floorMs = std::min(floorMs, elapsedMs([&] { return plainPass(text); }, sink));
        maskMs = std::min(maskMs, elapsedMs([&] { return maskedSize(text); }, sink));
    }

    const double ratio = maskMs / floorMs;
    std::printf(
        "maskNumbersInText over %lld characters: %.2f ms; plain pass of the pattern: %.2f ms\n",
        static_cast<long long>(text.size()), maskMs, floorMs);
    std::printf("ratio %.2f (limit %.2f) %s\n", ratio, limit, ratio <= limit ? "ok" : "TOO SLOW");
    if (sink == 0)
        std::printf("(no matches: the text is not what the benchmark means to measure)\n");
    return ratio <= limit && sink != 0 ? 0 : 1;
}
