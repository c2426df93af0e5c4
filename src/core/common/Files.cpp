/*
 * Helpers for building file names and writing files. safeFileName replaces every character that is
 * not an ASCII letter or digit, '-', '_' or '.' with '_'. joinPath and ensureFolder prepare the
 * target location. writeFileAtomically writes through QSaveFile, so a failed write leaves the
 * existing file in place.
 */
#include "Files.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

QString safeFileName(const QString &value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        const bool allowed = (c.unicode() < 128 && c.isLetterOrNumber()) || c == QLatin1Char('-') ||
                             c == QLatin1Char('_') || c == QLatin1Char('.');
        out += allowed ? c : QLatin1Char('_');
    }
    // "." and ".." alone would name a folder.
    while (out.startsWith(QLatin1Char('.')))
        out[0] = QLatin1Char('_');
    return out.isEmpty() ? u"_"_s : out;
}

QString joinPath(const QString &folder, const QString &name)
{
    if (folder.isEmpty())
        return name;
    // cleanPath also collapses doubled slashes and resolves "." and ".." segments; for example,
    // folder "a//b/" with "c" gives "a/b/c".
    return QDir::cleanPath(QDir::fromNativeSeparators(folder) + QLatin1Char('/') + name);
}

Status ensureFolder(const QString &folder)
{
    if (folder.isEmpty())
        return makeError(ErrorKind::File, u"Klasör adı boş."_s);
    // An existing folder is accepted as it is, and mkpath creates any missing parents.
    if (QFileInfo(folder).isDir())
        return {};
    if (!QDir().mkpath(folder))
        return makeError(ErrorKind::File,
                         u"Klasör oluşturulamadı: %1"_s.arg(QDir::toNativeSeparators(folder)));
    return {};
}

Status writeFileAtomically(const QString &path, const QByteArray &bytes, bool ownerOnly)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return makeError(ErrorKind::File, u"Dosya yazılamadı: %1"_s.arg(QDir::toNativeSeparators(path)),
                         file.errorString());
    if (ownerOnly)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write and a failed commit are both reported. Without a successful commit, QSaveFile
    // leaves the target untouched.
    if (file.write(bytes) != bytes.size() || !file.commit())
        return makeError(ErrorKind::File, u"Dosya yazılamadı: %1"_s.arg(QDir::toNativeSeparators(path)),
                         file.errorString());
    return {};
}

} // namespace efatura
