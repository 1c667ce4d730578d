/*
 * Turns one upstream answer into a damaged one for tests. mutate picks a strategy by kind; for
 * JSON kinds it parses the body, lists candidate values with collect, lets pick choose one with
 * the shared random source, and rebuilds the document through editAt using that kind's edit. draw
 * chooses the kind, spreading a mutation rate over exchange-breaking kinds and content kinds.
 * Every random choice comes from the one generator passed in, so a fixed seed and the same answers
 * in the same order give the same results. Bytes that JSON values cannot carry go in as marker
 * strings and are swapped into the serialized body last.
 */
#include "chaos_proxy.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <functional>
#include <variant>

namespace tavro::chaos {

namespace {

using Step = std::variant<QString, int>;
using Path = QList<Step>;

// One reachable value and the keys or indexes leading to it from the parsed root; editAt later
// replays the path to find it again.
struct Slot {
    Path path;
    QJsonValue value;
};

// Every value under `root` with its path, the root itself excluded, up to a few thousand.
void collect(const QJsonValue &value, const Path &path, QList<Slot> &out)
{
    // Once more than 5000 slots are gathered, every further call returns at once, which bounds the
    // walk on large bodies. The root itself (empty path) is never listed, so a picked slot is
    // always inside the document.
    if (out.size() > 5000)
        return;
    if (!path.isEmpty())
        out.append({ path, value });
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            Path next = path;
            next.append(it.key());
            collect(it.value(), next, out);
        }
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        // A few elements of a long list are enough to reach every kind of field.
        for (int i = 0; i < array.size() && i < 8; ++i) {
            Path next = path;
            next.append(i);
            collect(array.at(i), next, out);
        }
    }
}

// Rebuilds the tree along path, with the value at its end replaced by edit's result; `at` is the
// depth reached so far. Each level's container is taken out, changed and returned for the parent
// to insert. An index past the array's end leaves the array unchanged, and an empty path edits
// value itself.
QJsonValue editAt(const QJsonValue &value, const Path &path, int at,
    const std::function<QJsonValue(QJsonValue)> &edit)
{
    if (at == path.size())
        return edit(value);
    const Step &step = path.at(at);
    if (const QString *key = std::get_if<QString>(&step)) {
        QJsonObject object = value.toObject();
        object.insert(*key, editAt(object.value(*key), path, at + 1, edit));
        return object;
    }
    const int index = std::get<int>(step);
    QJsonArray array = value.toArray();
    if (index < array.size())
        array.replace(index, editAt(array.at(index), path, at + 1, edit));
    return array;
}

// QJsonDocument only holds objects or arrays, so a bare value is wrapped in a one-element array
// and the brackets are cut off: 42 gives "[42]", then "42".
QByteArray toBody(const QJsonValue &value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    const QByteArray wrapped = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

QString megabyteText()
{
    // Built once on first use by repeating the phrase until it has at least 1024 * 1024
    // characters, so it overshoots by less than one phrase.
    static const QString text = [] {
        const QString words = QStringLiteral("Megabyte of server text with words and 0123456789 ");
        QString out;
        out.reserve(1024 * 1024 + words.size());
        while (out.size() < 1024 * 1024)
            out += words;
        return out;
    }();
    return text;
}

// Placeholders put into the tree as ordinary strings; mutate replaces their serialized form in the
// final body. The NaN marker includes its quotes because it is matched as already serialized,
// while the UTF-8 marker gets its quotes added at the replacement.
const QByteArray kInvalidUtf8Marker = "@@CHAOS-INVALID-UTF8@@";
const QByteArray kNanMarker = "\"@@CHAOS-NAN@@\"";

// Replaces the whole answer with one of five HTML error pages, chosen by one random draw; the
// original body and content type are dropped.
Answer htmlError(QRandomGenerator &random)
{
    static const QList<QPair<int, QByteArray>> pages {
        { 404, "Not Found" },
        { 429, "Too Many Requests" },
        { 500, "Internal Server Error" },
        { 502, "Bad Gateway" },
        { 503, "Service Unavailable" },
    };
    const auto &[status, reason] = pages.at(int(random.bounded(int(pages.size()))));
    Answer answer;
    answer.status = status;
    answer.contentType = "text/html; charset=utf-8";
    answer.body = "<!DOCTYPE html><html><head><title>" + QByteArray::number(status) + " " + reason
        + "</title></head><body><h1>" + reason
        + "</h1><p>nginx</p><script>alert('x')</script></body></html>";
    return answer;
}

// Chooses uniformly among the candidates that ok accepts, using one random draw; when none fit it
// returns nothing and draws nothing.
template<typename Pick>
std::optional<Slot> pick(const QList<Slot> &candidates, QRandomGenerator &random, Pick ok)
{
    QList<int> fitting;
    for (int i = 0; i < candidates.size(); ++i) {
        if (ok(candidates.at(i)))
            fitting.append(i);
    }
    if (fitting.isEmpty())
        return std::nullopt;
    return candidates.at(fitting.at(int(random.bounded(int(fitting.size())))));
}

} // namespace

// Names follow the Kind order, so index n names the nth enumerator; KindCount or any other value
// out of range gives "?".
QString kindName(Kind kind)
{
    static const QStringList names { "none", "invalid-utf8", "deep-json", "huge-array",
        "huge-string", "wrong-type", "null", "missing-key", "huge-number", "odd-date", "bidi",
        "html-error", "reset", "drip", "hang" };
    return names.value(int(kind), QStringLiteral("?"));
}

Kind draw(QRandomGenerator &random, double rate)
{
    // The first draw decides whether to mutate at all: with rate 0.33 about a third of answers
    // change. Rate 0 never mutates and rate 1 or more always does, since generateDouble stays
    // below 1.
    if (random.generateDouble() >= rate)
        return Kind::None;
    // Breaking the exchange itself is rarer than changing what it carries: each hang or drip
    // costs the client a whole time limit.
    const int roll = int(random.bounded(100));
    // roll 0-3 is hang, 4-7 drip, 8-13 reset and 14-23 HTML error, so 4, 4, 6 and 10 in every
    // hundred mutated answers.
    if (roll < 4)
        return Kind::Hang;
    if (roll < 8)
        return Kind::Drip;
    if (roll < 14)
        return Kind::Reset;
    if (roll < 24)
        return Kind::HtmlError;
    // The other 76 are shared evenly by the content kinds: bounded(Bidi) yields 0 to 9, and adding
    // one gives InvalidUtf8 through Bidi.
    return Kind(1 + int(random.bounded(int(Kind::Bidi))));
}

Answer mutate(const Answer &answer, Kind kind, QRandomGenerator &random)
{
    // The proxy breaks the exchange itself for these kinds, so the answer passes through untouched
    // and no random draw is used.
    if (kind == Kind::None || kind == Kind::Reset || kind == Kind::Drip || kind == Kind::Hang)
        return answer;
    if (kind == Kind::HtmlError)
        return htmlError(random);
    Answer out = answer;
    // Needs no parsing, so it also applies to bodies that are not JSON; the status and content
    // type stay those of the original.
    if (kind == Kind::DeepJson) {
        out.body = "{\"status\":\"success\",\"data\":" + QByteArray(10000, '[')
            + QByteArray(10000, ']') + "}";
        return out;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(answer.body, &error);
    // A body that is not JSON cannot be edited in place, so it becomes an HTML error instead.
    if (error.error != QJsonParseError::NoError || document.isNull())
        return htmlError(random);
    const QJsonValue root
        = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    QList<Slot> candidates;
    collect(root, {}, candidates);
    const auto isText = [](const Slot &slot) {
        return slot.value.isString();
    };
    std::optional<Slot> slot;
    std::function<QJsonValue(QJsonValue)> edit;
    switch (kind) {
    case Kind::InvalidUtf8:
        slot = pick(candidates, random, isText);
        edit = [](const QJsonValue &) {
            return QJsonValue(QString::fromLatin1(kInvalidUtf8Marker));
        };
        break;
    case Kind::HugeArray:
        slot = pick(candidates, random, [](const Slot &s) { return s.value.isArray(); });
        // Grows the list to 10000 entries by cycling through its elements: with three elements,
        // entry i is element i % 3. Objects that have an id get 100000 + i, so no two ids match;
        // an empty list becomes objects with ids 1 to 10000.
        edit = [](const QJsonValue &value) {
            const QJsonArray array = value.toArray();
            QJsonArray grown;
            for (int i = 0; i < 10000; ++i) {
                QJsonValue element = array.isEmpty() ? QJsonValue(QJsonObject { { "id", i + 1 } })
                                                     : array.at(i % array.size());
                if (element.isObject()) {
                    QJsonObject object = element.toObject();
                    if (object.contains(QStringLiteral("id")))
                        object.insert(QStringLiteral("id"), 100000 + i);
                    element = object;
                }
                grown.append(element);
            }
            return QJsonValue(grown);
        };
        break;
    case Kind::HugeString:
        slot = pick(candidates, random, isText);
        edit = [](const QJsonValue &) {
            return QJsonValue(megabyteText());
        };
        break;
    case Kind::WrongType:
        slot = pick(candidates, random, [](const Slot &) { return true; });
        // Each branch returns a type other than the original's. A string becomes 42 and anything
        // else "42"; an object becomes [1,2] and anything else {"x":1}; a bool becomes "true" and
        // anything else true; an array becomes "[]" and anything else ["a"]. The branch is drawn
        // at edit time, after the slot is chosen.
        edit = [&random](const QJsonValue &value) -> QJsonValue {
            switch (random.bounded(4)) {
            case 0:
                return value.isString() ? QJsonValue(42) : QJsonValue(QStringLiteral("42"));
            case 1:
                return value.isObject() ? QJsonValue(QJsonArray { 1, 2 })
                                        : QJsonValue(QJsonObject { { "x", 1 } });
            case 2:
                return value.isBool() ? QJsonValue(QStringLiteral("true")) : QJsonValue(true);
            default:
                return value.isArray() ? QJsonValue(QStringLiteral("[]"))
                                       : QJsonValue(QJsonArray { "a" });
            }
        };
        break;
    case Kind::Null:
        slot = pick(candidates, random, [](const Slot &) { return true; });
        edit = [](const QJsonValue &) {
            return QJsonValue(QJsonValue::Null);
        };
        break;
    case Kind::MissingKey:
        slot = pick(candidates, random,
            [](const Slot &s) { return s.value.isObject() && !s.value.toObject().isEmpty(); });
        // collect never lists the root, so a flat top-level object is offered here with an empty
        // path, which editAt applies to the root itself.
        if (!slot && root.isObject() && !root.toObject().isEmpty())
            slot = Slot { {}, root };
        // Removes one key drawn from the object's keys; the slot was chosen non-empty, so there is
        // always a key to take.
        edit = [&random](const QJsonValue &value) {
            QJsonObject object = value.toObject();
            const QStringList keys = object.keys();
            object.remove(keys.at(int(random.bounded(int(keys.size())))));
            return QJsonValue(object);
        };
        break;
    case Kind::HugeNumber:
        slot = pick(candidates, random, [](const Slot &s) { return s.value.isDouble(); });
        // When the answer holds no number at all, any value may be replaced.
        if (!slot)
            slot = pick(candidates, random, [](const Slot &) { return true; });
        edit = [&random](const QJsonValue &) -> QJsonValue {
            static const QList<double> numbers { 1e308, -1e308, -2147483649.0, 9007199254740993.0,
                4547, -1, 3.5, 2147483648.0 };
            // One time in six the number gives way to the NaN marker, which becomes a bare NaN
            // token in the final body.
            if (random.bounded(6) == 0)
                return QJsonValue(QStringLiteral("@@CHAOS-NAN@@"));
            return QJsonValue(numbers.at(int(random.bounded(int(numbers.size())))));
        };
        break;
    case Kind::OddDate: {
        static const QRegularExpression date(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}"));
        // Prefers text that starts with four, two and two digits joined by dashes, and falls back
        // to any text.
        slot = pick(candidates, random, [](const Slot &s) {
            return s.value.isString() && date.match(s.value.toString()).hasMatch();
        });
        if (!slot)
            slot = pick(candidates, random, isText);
        edit = [&random](const QJsonValue &) {
            static const QStringList dates { "0000-00-00 00:00:00", "9999-12-31T23:59:59Z",
                "2024-02-30T25:61:61", "not a date", "1970-01-01T00:00:00+14:00", "",
                "-000001-01-01T00:00:00Z", "2024-13-01" };
            return QJsonValue(dates.at(int(random.bounded(int(dates.size())))));
        };
        break;
    }
    case Kind::Bidi:
        slot = pick(candidates, random, isText);
        // Keeps the original text but wraps it in the direction-control characters the header
        // describes, then appends text in another script and an emoji.
        edit = [](const QJsonValue &value) {
            return QJsonValue(QStringLiteral("\u2069\u202E") + value.toString()
                + QStringLiteral("\u202B\u2067 עברית 😀"));
        };
        break;
    default:
        return answer;
    }
    // A kind with no fitting value, such as a text edit on an answer without strings, still
    // changes the answer by turning it into an HTML error.
    if (!slot)
        return htmlError(random);
    out.body = toBody(editAt(root, slot->path, 0, edit));
    // The raw bytes are spliced in only now, because a QString value could not carry them; after
    // this the body is no longer valid UTF-8.
    out.body.replace("\"" + kInvalidUtf8Marker + "\"", "\"Caf\xC3\x28 \xFF\xFE na\xE9ve\"");
    out.body.replace(kNanMarker, "NaN");
    return out;
}

} // namespace tavro::chaos
