#include "core/session/platform/dpapi_protector.h"

#include <QtGlobal>

#ifdef Q_OS_WIN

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

std::optional<QByteArray> takeBlob(DATA_BLOB &out)
{
    QByteArray result(reinterpret_cast<const char *>(out.pbData), qsizetype(out.cbData));
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return result;
}

DATA_BLOB blobOf(const QByteArray &data)
{
    DATA_BLOB blob;
    blob.cbData = DWORD(data.size());
    blob.pbData = reinterpret_cast<BYTE *>(const_cast<char *>(data.constData()));
    return blob;
}

} // namespace

std::optional<QByteArray> protect(const QByteArray &plain)
{
    DATA_BLOB in = blobOf(plain);
    DATA_BLOB out {};
    if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    return takeBlob(out);
}

std::optional<QByteArray> unprotect(const QByteArray &blob)
{
    DATA_BLOB in = blobOf(blob);
    DATA_BLOB out {};
    if (!CryptUnprotectData(
            &in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    return takeBlob(out);
}

} // namespace tavro::dpapi

#endif // Q_OS_WIN
