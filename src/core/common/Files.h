#pragma once

#include "Result.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace efatura {

// A file name made from a service or database value: only letters, digits, '-', '_' and '.' stay,
// so that the name can never leave its folder. An empty result becomes "_".
QString safeFileName(const QString &value);

// Joins a folder and a file name without doubling separators.
QString joinPath(const QString &folder, const QString &name);

// Creates the folder with its parents when missing.
Status ensureFolder(const QString &folder);

// Writes the bytes to a temporary file beside the target and renames it over the target, so the
// target is either the old file or the whole new one.
Status writeFileAtomically(const QString &path, const QByteArray &bytes, bool ownerOnly = false);

} // namespace efatura
