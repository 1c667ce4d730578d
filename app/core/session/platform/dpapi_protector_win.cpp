#include "core/session/platform/dpapi_protector.h"

#ifdef _WIN32

// dpapi.h relies on what windows.h defines, so the order is kept as written.
// clang-format off
#include <windows.h>
#include <dpapi.h>
// clang-format on

#ifdef _MSC_VER
#pragma comment(lib, "crypt32.lib")
#endif

namespace tavro::dpapi {

namespace {

std::optional<std::string> takeBlob(DATA_BLOB &out)
{
    std::string result(reinterpret_cast<const char *>(out.pbData), out.cbData);
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return result;
}

DATA_BLOB blobOf(std::string_view data)
{
    // An empty view may carry no pointer at all; DPAPI wants one even for zero bytes.
    static BYTE empty = 0;
    DATA_BLOB blob;
    blob.cbData = DWORD(data.size());
    blob.pbData = data.empty() ? &empty : reinterpret_cast<BYTE *>(const_cast<char *>(data.data()));
    return blob;
}

} // namespace

std::optional<std::string> protect(std::string_view plain)
{
    DATA_BLOB in = blobOf(plain);
    DATA_BLOB out {};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    return takeBlob(out);
}

std::optional<std::string> unprotect(std::string_view blob)
{
    DATA_BLOB in = blobOf(blob);
    DATA_BLOB out {};
    if (!CryptUnprotectData(
            &in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    return takeBlob(out);
}

} // namespace tavro::dpapi

#endif // _WIN32
