#pragma once

#include "ArchiveManifest.h"
#include "common/Result.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QLockFile>
#include <QString>

#include <memory>
#include <optional>

// The firm's own archive folder: every document it sent or accepted, as
//   <year>/<month>/<giden-efatura|giden-earsiv|gelen>/<UUID>.xml and .pdf
// by the document's issue date, with SHA256SUMS at the root (ArchiveManifest.h).
//
// Whole files only. A file is written under a temporary name in the folder's ".gecici/<host>_<pid>_<n>"
// (the same file system, so the rename is atomic), flushed to disk, then, holding the folder's lock,
// renamed into place and only then given its manifest line. A run killed at any moment leaves at most
// a file in place without its line (fetched again and replaced by the next run) and its temporary
// folder (removed by the next run on that host); never a listed file that is not whole.
//
// Several workstations may archive into one shared folder at once. The lock is a QLockFile
// (".kilit") in the folder: it is made with an exclusive create, which is atomic on local disks and on
// network shares (NFSv3 and later, SMB), and it is held only for the rename and the append, never
// across a service call. Under it the manifest is read again from where this run last read it (a share
// shows another client's appends to whoever opens the file afterwards), so a file another run listed in
// the meantime is not renamed over and its line not written twice. A lock left by a crashed process is
// taken over: at once on the same host (its process is gone), after two minutes from another host (no
// holder keeps it for more than a moment; clocks of the workstations must agree within that).
namespace efatura {

enum class ArchiveKind { GidenEfatura, GidenEarsiv, Gelen };

// "giden-efatura", "giden-earsiv", "gelen".
QString archiveKindFolder(ArchiveKind kind);

// "2024/03/giden-efatura/<UUID>.xml": the file's path relative to the archive folder.
QString archiveRelativePath(ArchiveKind kind, const QDate &issueDate, const QString &uuid,
                            const QString &extension);

// A run that archived every document of its range.
struct ArchiveMark {
    QDate from;
    QDate to;
    QDateTime finished;
};

// The manifest as it stands: its whole lines, and the numbers of lines that are not checksum lines.
struct ManifestContent {
    QList<ManifestEntry> entries;
    QList<int> badLines;
};

class ArchiveStore {
public:
    explicit ArchiveStore(QString root);
    ~ArchiveStore();
    ArchiveStore(const ArchiveStore &) = delete;
    ArchiveStore &operator=(const ArchiveStore &) = delete;

    const QString &root() const { return m_root; }

    // Makes the folder when missing, reads the manifest and removes what killed runs of this host left
    // in the temporary folder (and what any host left there more than two days ago).
    Status open();

    // The listed path of the document's file, whatever its issue date; empty when it is not listed.
    QString listedPath(ArchiveKind kind, const QString &uuid, const QString &extension) const;
    int listedCount() const { return int(m_byDocument.size()); }

    enum class Kept { Added, AlreadyListed };
    // Keeps `bytes` as `relativePath` (whole files only, see above). AlreadyListed: another run listed
    // the document's file meanwhile, and nothing was changed.
    QCoro::Task<Result<Kept>> keep(QString relativePath, QByteArray bytes);

    // Records a complete run, unless one up to a later day is recorded already.
    QCoro::Task<Status> markComplete(ArchiveMark mark);

    // The latest complete run recorded in the folder, or nothing.
    static std::optional<ArchiveMark> lastComplete(const QString &root);
    // The whole manifest of a folder; a missing manifest is an empty one.
    static Result<ManifestContent> readManifest(const QString &root);

private:
    QCoro::Task<Status> lock();
    Status refresh(bool repairTail);
    Status append(const ManifestEntry &entry);
    void index(const ManifestEntry &entry);
    QString manifestPath() const;

    QString m_root;
    QString m_tempFolder;
    std::unique_ptr<QLockFile> m_lock;
    QHash<QString, QString> m_byDocument; // "<kind>/<UUID in upper case>.<ext>" -> listed path
    qint64 m_readUpTo = 0;                // bytes of the manifest read, whole lines only
    int m_tempCount = 0;
};

} // namespace efatura
