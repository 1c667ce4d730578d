// DPAPI token protection as the Windows build runs it: what is protected comes back unchanged
// only through unprotect, and anything that is not an intact blob of this user is refused.

#include "core/session/platform/dpapi_protector.h"
#include "win_check.h"

#include <string>

using namespace tavro;

namespace {

void roundTrips()
{
    std::string binary("\0\x01\xff token \0 end", 15);
    std::string large;
    for (int i = 0; i < 65536; ++i)
        large.push_back(char((i * 7919) % 251));
    const std::string texts[]
        = { "8f2c1e9a-bearer-token", "", "Jos\xc3\xa9 \xe6\x9d\xb1\xe4\xba\xac", binary, large };
    for (const std::string &plain : texts) {
        const std::optional<std::string> blob = dpapi::protect(plain);
        WIN_CHECK_DETAIL(blob.has_value(), "size " + std::to_string(plain.size()));
        if (!blob)
            continue;
        WIN_CHECK(blob->size() > plain.size());
        if (plain.size() > 4)
            WIN_CHECK(blob->find(plain) == std::string::npos);
        const std::optional<std::string> back = dpapi::unprotect(*blob);
        WIN_CHECK_DETAIL(back && *back == plain, "size " + std::to_string(plain.size()));
    }
}

void refusals()
{
    // A plain-text token from an older session file is no blob.
    WIN_CHECK(!dpapi::unprotect("8f2c1e9a-bearer-token"));
    WIN_CHECK(!dpapi::unprotect(""));
    const std::optional<std::string> blob = dpapi::protect("8f2c1e9a-bearer-token");
    WIN_CHECK(blob.has_value());
    if (!blob)
        return;
    WIN_CHECK(!dpapi::unprotect(blob->substr(0, blob->size() - 1)));
    WIN_CHECK(!dpapi::unprotect(blob->substr(0, blob->size() / 2)));
    std::string tampered = *blob;
    tampered[tampered.size() - 1] = char(tampered[tampered.size() - 1] ^ 0x01);
    WIN_CHECK(!dpapi::unprotect(tampered));
    tampered = *blob;
    tampered[tampered.size() - 30] = char(tampered[tampered.size() - 30] ^ 0x40);
    WIN_CHECK(!dpapi::unprotect(tampered));
}

} // namespace

int main()
{
    roundTrips();
    refusals();
    return tavro::wincheck::finish("dpapi_win_test");
}
