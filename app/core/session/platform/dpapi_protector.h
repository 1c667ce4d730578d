#pragma once

// Plain C++ across this line, so the Win32 side builds with any Windows tool chain and is tested
// on its own; the bytes travel in std::string.

#include <optional>
#include <string>
#include <string_view>

namespace tavro::dpapi {

// Windows Data Protection in the current user's scope: no extra entropy, no prompt. Defined on
// Windows only.
std::optional<std::string> protect(std::string_view plain);
std::optional<std::string> unprotect(std::string_view blob);

} // namespace tavro::dpapi
