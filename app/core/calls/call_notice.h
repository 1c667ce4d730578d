#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

namespace tavro {

// A short message for the agent about a call, shown by the view layer as a toast. The colour
// carries the meaning the toasts use everywhere.
struct CallNotice {
    static constexpr quint32 kDone = 0xFF059669;
    static constexpr quint32 kWarning = 0xFFD97706;
    static constexpr quint32 kRefused = 0xFFDC2626;
    static constexpr quint32 kNeutral = 0xFF64748B;
    // The outcome form's failed save, in the lighter red of the form's own errors.
    static constexpr quint32 kSaveFailed = 0xFFEF4444;

    QString text;
    quint32 argb = kNeutral;
    int durationMs = 4000;
};

} // namespace tavro

Q_DECLARE_METATYPE(tavro::CallNotice)
