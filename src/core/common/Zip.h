#pragma once

#include "Result.h"

#include <QString>

namespace efatura {

// `UnZipFile`: extracts every entry of the archive into the folder, replacing existing files.
// An entry that would land outside the folder (an absolute path, a drive letter or "..") refuses the
// whole archive before anything is written, and so do entries that say they hold more than `maxTotalBytes`
// together. Each entry is streamed to its file; once the bytes written pass `maxTotalBytes` (whatever
// the entries said) the extraction stops, the entry being written is dropped and the error says so.
inline constexpr qint64 MaxUnzippedBytes = qint64(512) * 1024 * 1024;
Status UnZipFile(const QString &archive, const QString &folder, qint64 maxTotalBytes = MaxUnzippedBytes);

} // namespace efatura
