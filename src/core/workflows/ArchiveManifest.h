#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The archive's manifest, SHA256SUMS, in the form sha256sum writes and reads: a line per file, the
// SHA-256 in lower-case hex, two spaces and the path relative to the archive folder, so that
// `cd FOLDER && sha256sum -c SHA256SUMS` checks the archive without this program.
namespace efatura {

inline const QString kManifestName = QStringLiteral("SHA256SUMS");

struct ManifestEntry {
    QByteArray sha256; // 64 lower-case hex digits
    QString path;      // relative to the archive folder, '/' between folders
};

// "<hex>  <path>\n". The archive's own paths never need sha256sum's escapes (UUIDs, digits, '-', '/').
QByteArray manifestLine(const ManifestEntry &entry);

// One line without its line end; sha256sum's binary form ("<hex> *<path>") is read too. Nothing for a
// line that is not a checksum line, or whose path would leave the folder.
std::optional<ManifestEntry> parseManifestLine(QByteArrayView line);

QByteArray sha256Hex(QByteArrayView bytes);

// The SHA-256 of a file's content, read in pieces. An error naming the file when it cannot be read.
Result<QByteArray> sha256OfFile(const QString &path);

} // namespace efatura
