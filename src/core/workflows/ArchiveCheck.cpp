/*
 * Reads an archive folder back against its manifest, and copies a date range of its documents into
 * a zip file. verifyArchive reports each unreadable manifest line, then checks that each listed
 * file exists and has the listed SHA-256. exportArchive first reads the XML files of the months
 * touched by the range, checks their hashes and picks the documents whose issue date lies in the
 * range. It then gathers every listed file of those documents and checks the non-XML ones. Finally
 * it writes them and their manifest lines into the zip through the ZipCalls table; an owning
 * pointer discards the unfinished zip on any early return.
 */
#include "ArchiveCheck.h"

#include "ArchiveRun.h"
#include "ArchiveStore.h"
#include "common/Files.h"
#include "common/ZipLibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

// Any kind that is not Missing or Altered falls through to the unreadable-line text.
QString ArchiveProblem::text() const
{
    switch (kind) {
    case Kind::Missing:
        return u"EKSİK: "_s + path;
    case Kind::Altered:
        return u"DEĞİŞMİŞ: "_s + path;
    case Kind::BadLine:
        break;
    }
    return u"OKUNAMAYAN SATIR: "_s + path;
}

namespace {

// Missing or altered, or nothing when the file is as listed.
std::optional<ArchiveProblem::Kind> checkFile(const QString &folder, const ManifestEntry &entry)
{
    const QString path = joinPath(folder, entry.path);
    if (!QFileInfo(path).isFile())
        return ArchiveProblem::Kind::Missing;
    // A file that exists but cannot be read counts as Altered, not Missing.
    const auto hash = sha256OfFile(path);
    if (!hash || hash.value() != entry.sha256)
        return ArchiveProblem::Kind::Altered;
    return std::nullopt;
}

} // namespace

Result<VerifyReport> verifyArchive(const QString &folder)
{
    auto manifest = ArchiveStore::readManifest(folder);
    if (!manifest)
        return manifest.error();
    VerifyReport report;
    // Unreadable lines are reported first, as "SHA256SUMS:<line>". They are not counted in
    // report.files.
    for (const int line : manifest->badLines)
        report.problems.append({ArchiveProblem::Kind::BadLine, u"%1:%2"_s.arg(kManifestName).arg(line)});
    for (const ManifestEntry &entry : manifest->entries) {
        // Counts every listed entry, so a path listed twice counts and is checked twice.
        ++report.files;
        if (const auto problem = checkFile(folder, entry))
            report.problems.append({*problem, entry.path});
    }
    return report;
}

namespace {

// Owning deleter for the zip handle. It discards the archive without writing, so a failed export
// does not finish a new zip file.
struct ZipDiscard {
    const ZipCalls *zip;
    void operator()(zip_t *z) const { zip->discard(z); }
};

Error exportError(const QString &zipPath, const QString &detail)
{
    return makeError(ErrorKind::File, u"Arşiv dışa aktarılamadı: %1"_s.arg(QDir::toNativeSeparators(zipPath)),
                     detail);
}

Error damaged(const ManifestEntry &entry, ArchiveProblem::Kind kind)
{
    return makeError(ErrorKind::File,
                     u"Arşivdeki dosya %1: %2. Dışa aktarma yapılmadı; \"efatura-cli archive --verify\" "
                     u"arşivin tamamını denetler."_s.arg(
                         kind == ArchiveProblem::Kind::Missing ? u"eksik"_s : u"değişmiş"_s, entry.path));
}

// "<year>/<month>/<kind>/<name>": the month's first day and the document ("<year>/<month>/<kind>/<UUID>").
QDate monthOf(const QString &path)
{
    const QStringList parts = path.split(u'/');
    return parts.size() == 4 ? QDate(parts.at(0).toInt(), parts.at(1).toInt(), 1) : QDate();
}

QString documentOf(const QString &path)
{
    // Drops the last suffix and uppercases the whole path: "2024/03/gelen/ab-cd.xml" becomes
    // "2024/03/GELEN/AB-CD". An XML and a PDF share the key only when they sit in the same folder.
    return path.section(u'.', 0, -2).toUpper();
}

} // namespace

Result<ExportReport> exportArchive(const QString &folder, const QDate &from, const QDate &to,
                                   const QString &zipPath)
{
    auto manifest = ArchiveStore::readManifest(folder);
    if (!manifest)
        return manifest.error();
    // Only entries filed under the months from..to are read at all; the exact days are filtered by
    // issue date below.
    const QDate firstMonth(from.year(), from.month(), 1), lastMonth(to.year(), to.month(), 1);

    // The range's documents, by the issue date their XML gives.
    QSet<QString> chosen;
    // A path listed more than once is read and hashed only once.
    QSet<QString> seen;
    for (const ManifestEntry &entry : std::as_const(manifest->entries)) {
        const QDate month = monthOf(entry.path);
        if (!entry.path.endsWith(u".xml"_s) || !month.isValid() || month < firstMonth || month > lastMonth ||
            seen.contains(entry.path))
            continue;
        seen.insert(entry.path);
        QFile file(joinPath(folder, entry.path));
        if (!file.open(QIODevice::ReadOnly))
            return damaged(entry, ArchiveProblem::Kind::Missing);
        const QByteArray xml = file.readAll();
        // The bytes hashed here are the same bytes parsed below, so XML files are not checked
        // again in the second pass.
        if (sha256Hex(xml) != entry.sha256)
            return damaged(entry, ArchiveProblem::Kind::Altered);
        const auto facts = readInvoiceXml(xml);
        // When the XML cannot be read or has no IssueDate, the month's first day stands in. With
        // from = 2024-03-10, a March document without a date therefore falls outside the range.
        const QDate issued = facts && facts->issueDate.isValid() ? facts->issueDate : month;
        if (issued >= from && issued <= to)
            chosen.insert(documentOf(entry.path));
    }

    QList<ManifestEntry> files;
    QSet<QString> added;
    for (const ManifestEntry &entry : std::as_const(manifest->entries)) {
        // The second pass takes every listed file of a chosen document, such as the PDF beside its
        // XML, each path once, in manifest order.
        if (!chosen.contains(documentOf(entry.path)) || added.contains(entry.path))
            continue;
        // Only non-XML files are checked here; one missing or altered file refuses the whole
        // export.
        if (!entry.path.endsWith(u".xml"_s))
            if (const auto problem = checkFile(folder, entry))
                return damaged(entry, *problem);
        added.insert(entry.path);
        files.append(entry);
    }

    const QString parent = QFileInfo(zipPath).absolutePath();
    if (Status made = ensureFolder(parent); !made)
        return made.error();
    const auto library = zipLibrary().get();
    if (!library)
        return library.error();
    const ZipCalls *lib = library.value();
    int error = 0;
    // ZIP_TRUNCATE starts from an empty archive even if zipPath exists. The unique_ptr discards it
    // on every return before close.
    std::unique_ptr<zip_t, ZipDiscard> zip(
        lib->open(QFile::encodeName(zipPath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error),
        ZipDiscard{lib});
    // A failed open reports its error code only, so the code is turned into text through a
    // temporary zip_error_t.
    if (!zip) {
        zip_error_t e;
        lib->error_init_with_code(&e, error);
        const QString why = QString::fromLocal8Bit(lib->error_strerror(&e));
        lib->error_fini(&e);
        return exportError(zipPath, why);
    }
    QByteArray sums;
    for (const ManifestEntry &entry : std::as_const(files)) {
        zip_source_t *source =
            lib->source_file(zip.get(), QFile::encodeName(joinPath(folder, entry.path)).constData(), 0, -1);
        if (!source)
            return exportError(zipPath, QString::fromLocal8Bit(lib->strerror(zip.get())));
        const zip_int64_t index = lib->file_add(zip.get(), entry.path.toUtf8().constData(), source,
                                                ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        // A source that was not added stays the caller's and is freed here; an added source
        // belongs to the archive.
        if (index < 0) {
            lib->source_free(source);
            return exportError(zipPath, QString::fromLocal8Bit(lib->strerror(zip.get())));
        }
        // A PDF is compressed already.
        if (entry.path.endsWith(u".pdf"_s))
            lib->set_file_compression(zip.get(), zip_uint64_t(index), ZIP_CM_STORE, 0);
        // The exported manifest lists only the files written, with the hashes from the archive's
        // manifest.
        sums += manifestLine(entry);
    }
    // With freep set to 0, the buffer is neither copied nor freed by the library, so sums must
    // stay alive until close.
    zip_source_t *manifestSource =
        lib->source_buffer(zip.get(), sums.constData(), zip_uint64_t(sums.size()), 0);
    if (!manifestSource ||
        lib->file_add(zip.get(), kManifestName.toUtf8().constData(), manifestSource, ZIP_FL_ENC_UTF_8) < 0) {
        if (manifestSource)
            lib->source_free(manifestSource);
        return exportError(zipPath, QString::fromLocal8Bit(lib->strerror(zip.get())));
    }
    // Close is what writes the file. If it fails, the handle is still owned and is discarded on
    // return.
    if (lib->close(zip.get()) != 0)
        return exportError(zipPath, QString::fromLocal8Bit(lib->strerror(zip.get())));
    (void)zip.release(); // closed: nothing left to discard

    ExportReport report;
    report.documents = int(chosen.size());
    report.files = int(files.size());
    return report;
}

} // namespace efatura
