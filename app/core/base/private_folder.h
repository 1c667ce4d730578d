#pragma once

#include <QString>
#include <optional>

namespace tavro {

// Where the program keeps files other accounts must not read (customers' call recordings).
// Windows: the user's own temporary folder followed by `relative`. Elsewhere the temporary folder
// is shared by every account, so the files go under a folder of this user alone: the runtime
// folder ($XDG_RUNTIME_DIR) when it is set and private, else "<temp>/tavro-<uid>".
QString privateFolderPath(const QString &relative);

// Creates `privateFolderPath(relative)` with any missing parents. On POSIX each folder from the
// per-user one down is created 0700, and an existing one must be a real folder (no link) owned by
// this user, else nothing is written there: another account may have created it first to read
// what lands in it. The folder's path, or absent with the reason in `error`.
std::optional<QString> ensurePrivateFolder(const QString &relative, QString *error = nullptr);

// The same for `relative` under an existing folder of the caller's choice (the application-data
// folder): every folder from `base` (exclusive) down is created 0700 and checked as above.
std::optional<QString> ensurePrivateFolderUnder(
    const QString &base, const QString &relative, QString *error = nullptr);

// Narrows a file just written to its owner (0600); a no-op on Windows, where the folder decides.
bool makeOwnerOnly(const QString &filePath);

} // namespace tavro
