#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QPair>
#include <QString>

#include <zip.h>

#include <cstdlib>
#include <cstring>

namespace efatura::test {

// name -> content; a name ending in "/" is a folder.
using ZipEntries = QList<QPair<QByteArray, QByteArray>>;

// Writes a zip archive with exactly these entry names, unsafe ones included.
inline bool writeZip(const QString &path, const ZipEntries &entries)
{
    int error = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        return false;
    for (const auto &[name, content] : entries) {
        if (name.endsWith('/')) {
            zip_dir_add(z, name.constData(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        // libzip keeps the buffer until the archive is closed, then frees it.
        auto *copy = static_cast<char *>(std::malloc(size_t(content.size()) + 1));
        std::memcpy(copy, content.constData(), size_t(content.size()));
        zip_source_t *source = zip_source_buffer(z, copy, zip_uint64_t(content.size()), 1);
        if (zip_file_add(z, name.constData(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(source);
            zip_discard(z);
            return false;
        }
    }
    return zip_close(z) == 0;
}

} // namespace efatura::test
