/*
 * Writes and parses sha256sum-style manifest lines, and computes lower-case hex SHA-256 digests of
 * byte arrays and of files.
 */
#include "ArchiveManifest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

QByteArray manifestLine(const ManifestEntry &entry)
{
    return entry.sha256 + "  " + entry.path.toUtf8() + '\n';
}

std::optional<ManifestEntry> parseManifestLine(QByteArrayView line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    // The layout is 64 hex digits, a space at index 64, a mode character at 65 (' ' for text, '*'
    // for binary) and the path from 66 on. The length check of 67 requires at least one path
    // character.
    if (line.size() < 67 || line.at(64) != ' ' || (line.at(65) != ' ' && line.at(65) != '*'))
        return std::nullopt;
    ManifestEntry e;
    // Upper-case digits are accepted and lowered, so that comparisons with toHex() output match.
    e.sha256 = line.first(64).toByteArray().toLower();
    for (const char c : std::as_const(e.sha256))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;
    e.path = QString::fromUtf8(line.sliced(66));
    // Absolute paths, backslashes, empty segments (as in "a//b") and "." or ".." segments are
    // refused.
    if (e.path.isEmpty() || e.path.startsWith(u'/') || e.path.contains(u'\\'))
        return std::nullopt;
    for (const QString &part : e.path.split(u'/'))
        if (part.isEmpty() || part == u"."_s || part == u".."_s)
            return std::nullopt;
    return e;
}

QByteArray sha256Hex(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

Result<QByteArray> sha256OfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return makeError(ErrorKind::File, u"Dosya okunamadı: %1"_s.arg(QDir::toNativeSeparators(path)),
                         file.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads the device to its end in pieces; a read error makes it return false.
    if (!hash.addData(&file))
        return makeError(ErrorKind::File, u"Dosya okunamadı: %1"_s.arg(QDir::toNativeSeparators(path)),
                         file.errorString());
    return hash.result().toHex();
}

} // namespace efatura
