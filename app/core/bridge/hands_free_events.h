#pragma once

// What a phone's hands-free gateway says on its own about a call that rings: "RING" repeated
// every few seconds and, once caller identification is on (AT+CLIP=1), a "+CLIP:" line with the
// number and maybe a name after each RING. Pure: lines and times in, announcements out.

#include <QString>
#include <optional>

namespace tavro::bridge {

struct CallerId {
    QString number;
    QString name;
    bool operator==(const CallerId &other) const = default;
};

// `+CLIP: "<number>",<type>[,<subaddress>,<type>[,"<name>"[,<validity>]]]`; nothing for any
// other line.
std::optional<CallerId> parseClipLine(const QString &line);

// One announcement per ringing call: the first +CLIP of a ring, or a RING that no +CLIP followed
// within kCallerIdWaitMs (a gateway without caller identification). The ring is over after a
// call-setup or call indicator change in the Hands-Free Profile's order ("+CIEV: 3,0",
// "+CIEV: 2,1"), "NO CARRIER", "BUSY", or kRingGapMs without a RING.
class IncomingRingTracker {
public:
    static constexpr qint64 kCallerIdWaitMs = 600;
    static constexpr qint64 kRingGapMs = 8000;

    std::optional<CallerId> feed(const QString &line, qint64 nowMs);
    // For the wait after a RING: the announcement that is due by now, if any.
    std::optional<CallerId> poll(qint64 nowMs);
    // A RING is waiting for its +CLIP; poll again after kCallerIdWaitMs.
    bool waiting() const { return _ringingSince >= 0 && !_announced; }

private:
    void reset();

    qint64 _ringingSince = -1;
    qint64 _lastRing = -1;
    bool _announced = false;
};

} // namespace tavro::bridge
