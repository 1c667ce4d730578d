#pragma once

// A few lines of test harness for the Win32 test programs, which run under wine without Qt:
// every failed check prints where and what, and the program's exit code is the failure count.

#include <cstdio>
#include <string>

namespace tavro::wincheck {

inline int &failures()
{
    static int count = 0;
    return count;
}

inline bool check(
    bool ok, const char *what, const char *file, int line, const std::string &detail = {})
{
    if (!ok) {
        ++failures();
        std::printf(
            "FAIL %s:%d: %s%s%s\n", file, line, what, detail.empty() ? "" : " -- ", detail.c_str());
        std::fflush(stdout);
    }
    return ok;
}

inline int finish(const char *program)
{
    std::printf("%s: %s (%d failed)\n", program, failures() == 0 ? "passed" : "FAILED", failures());
    std::fflush(stdout);
    return failures() == 0 ? 0 : 10 + failures();
}

} // namespace tavro::wincheck

#define WIN_CHECK(condition) ::tavro::wincheck::check((condition), #condition, __FILE__, __LINE__)
#define WIN_CHECK_DETAIL(condition, detail)                                                        \
    ::tavro::wincheck::check((condition), #condition, __FILE__, __LINE__, (detail))
