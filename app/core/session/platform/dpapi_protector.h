#pragma once

#include <QByteArray>
#include <optional>

namespace tavro::dpapi {

// Windows Data Protection in the current user's scope: no extra entropy, no prompt. Defined on
// Windows only.
std::optional<QByteArray> protect(const QByteArray &plain);
std::optional<QByteArray> unprotect(const QByteArray &blob);

} // namespace tavro::dpapi
