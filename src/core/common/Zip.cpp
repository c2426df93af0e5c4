#include "Zip.h"

#include "Files.h"
#include "Routines.h"
#include "ZipLibrary.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStringList>

#include <memory>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

namespace {

struct ZipCloser {
    const ZipCalls *zip;
    void operator()(zip_t *z) const { zip->discard(z); }
};
struct ZipFileCloser {
    const ZipCalls *zip;
    void operator()(zip_file_t *f) const { zip->fclose(f); }
};

// The entry's path relative to the target folder, or an empty text when it must not be extracted.
QString safeEntryPath(QString name)
{
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        return {};
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return {};
    const QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return {};
    for (const QString &part : parts)
        if (part == u".."_s)
            return {};
    return parts.join(QLatin1Char('/')) + (name.endsWith(QLatin1Char('/')) ? u"/"_s : QString());
}

Error zipError(const QString &archive, const QString &detail)
{
    return makeError(ErrorKind::File, u"Arşiv açılamadı: %1"_s.arg(QDir::toNativeSeparators(archive)),
                     detail);
}

} // namespace

Status UnZipFile(const QString &archive, const QString &folder, qint64 maxTotalBytes)
{
    const auto library = zipLibrary().get();
    if (!library)
        return library.error();
    const ZipCalls *zip = library.value();
    int code = 0;
    std::unique_ptr<zip_t, ZipCloser> z(zip->open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &code),
                                        ZipCloser{zip});
    if (!z) {
        zip_error_t error;
        zip->error_init_with_code(&error, code);
        const QString detail = QString::fromUtf8(zip->error_strerror(&error));
        zip->error_fini(&error);
        return zipError(archive, detail);
    }
    const zip_int64_t count = zip->get_num_entries(z.get(), 0);
    const auto tooLarge = [&] {
        return makeError(
            ErrorKind::File,
            u"Arşiv açıldığında %1 sınırını aşıyor; çıkarma durduruldu: %2"_s.arg(
                fileSizeText(maxTotalBytes, QLocale(QLocale::Turkish)), QDir::toNativeSeparators(archive)));
    };
    QStringList paths;
    quint64 announced = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip->stat_init(&st);
        if (zip->stat_index(z.get(), zip_uint64_t(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
            announced += st.size;
            if (announced > quint64(maxTotalBytes))
                return tooLarge();
        }
        const char *raw = zip->get_name(z.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        const QString name = raw ? QString::fromUtf8(raw) : QString();
        const QString path = safeEntryPath(name);
        if (path.isEmpty())
            return makeError(ErrorKind::File,
                             u"Arşivde güvensiz dosya adı var, hiçbir dosya çıkarılmadı: %1"_s.arg(name),
                             QDir::toNativeSeparators(archive));
        paths.append(path);
    }

    if (const Status made = ensureFolder(folder); !made)
        return made;
    const QString root = QDir(folder).absolutePath();
    qint64 written = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString &path = paths.at(i);
        const QString target = joinPath(root, path);
        if (path.endsWith(QLatin1Char('/'))) {
            if (const Status made = ensureFolder(target); !made)
                return made;
            continue;
        }
        if (const Status made = ensureFolder(QFileInfo(target).absolutePath()); !made)
            return made;
        std::unique_ptr<zip_file_t, ZipFileCloser> entry(zip->fopen_index(z.get(), zip_uint64_t(i), 0),
                                                         ZipFileCloser{zip});
        if (!entry)
            return zipError(archive, QString::fromUtf8(zip->strerror(z.get())));
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly))
            return makeError(ErrorKind::File, u"Dosya yazılamadı: %1"_s.arg(QDir::toNativeSeparators(target)),
                             out.errorString());
        char buffer[65536];
        zip_int64_t n = 0;
        while ((n = zip->fread(entry.get(), buffer, sizeof buffer)) > 0) {
            written += n;
            if (written > maxTotalBytes) {
                out.cancelWriting();
                return tooLarge();
            }
            if (out.write(buffer, n) != n) {
                out.cancelWriting();
                return makeError(ErrorKind::File,
                                 u"Dosya yazılamadı: %1"_s.arg(QDir::toNativeSeparators(target)),
                                 out.errorString());
            }
        }
        if (n < 0) {
            out.cancelWriting();
            return makeError(ErrorKind::File, u"Arşivdeki dosya okunamadı: %1"_s.arg(path),
                             QString::fromUtf8(zip->file_strerror(entry.get())));
        }
        if (!out.commit())
            return makeError(ErrorKind::File, u"Dosya yazılamadı: %1"_s.arg(QDir::toNativeSeparators(target)),
                             out.errorString());
    }
    return {};
}

} // namespace efatura
