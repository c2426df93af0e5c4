#pragma once

#include "Result.h"

#include <QString>

namespace efatura {

// `UnZipFile`: extracts every entry of the archive into the folder, replacing existing files.
// An entry that would land outside the folder (an absolute path, a drive letter or "..") refuses the
// whole archive before anything is written.
Status UnZipFile(const QString &archive, const QString &folder);

} // namespace efatura
