#pragma once

#include <type_traits>
#include <windows.h>

namespace tavro::host::win32 {

// Looks up an export of a loaded library as a pointer to `Function`, null when it is missing.
// Callers pass the SDK's own declaration (decltype(::Name)) wherever the SDK has one, so the
// pointer's type can never drift from the real signature. GetProcAddress yields a generic
// function pointer; the detour through void (*)() is the sanctioned way to retype it, where a
// direct cast would be a function-type mismatch (-Wcast-function-type).
template<typename Function> Function *procAddress(HMODULE module, const char *name)
{
    static_assert(std::is_function_v<Function>, "procAddress wants a function type");
    return reinterpret_cast<Function *>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

} // namespace tavro::host::win32
