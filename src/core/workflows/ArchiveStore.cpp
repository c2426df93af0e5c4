/*
 * Implements ArchiveStore's whole-file keeping. keep() writes bytes to a file in this store's own
 * temporary folder and flushes it without the lock. Under the folder's QLockFile it then reads the
 * manifest's new lines, renames the file into place unless its document is listed already, and
 * appends the checksum line. m_byDocument keys each listed file by kind and upper-cased file name,
 * so a document counts as kept whatever year or month folder holds it. open() must come first:
 * keep() and markComplete() give an Internal error while m_lock is null, and the static readers
 * need no open store.
 */
#include "ArchiveStore.h"

#include "common/Files.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

namespace {

const QString kLockName = u".kilit"_s;
const QString kTempName = u".gecici"_s;
const QString kMarkName = u".son-tam-arsiv"_s;
// 120000 ms is two minutes before another host's lock counts as stale, lock() waits three times
// that (six minutes), and 2 * 24 * 3600 = 172800 s is the two-day age for foreign temporary
// folders.
constexpr int kStaleLockMs = 120000;
constexpr int kLockWaitMs = 3 * kStaleLockMs;
constexpr qint64 kOldTempS = 2 * 24 * 3600;

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

Error fileError(const QString &what, const QString &path, const QString &detail = {})
{
    return makeError(ErrorKind::File, what.arg(native(path)), detail);
}

// The document a listed path belongs to, whatever its date: "<kind>/<FILE NAME>".
QString documentKey(const QString &relativePath)
{
    // For "2024/03/giden-efatura/abc.xml" this gives "giden-efatura/ABC.XML". A path with any
    // other number of parts gives an empty key, which index() does not record.
    const QStringList parts = relativePath.split(u'/');
    if (parts.size() != 4)
        return {};
    return parts.at(2) + u'/' + parts.at(3).toUpper();
}

bool syncToDisk(int fd)
{
    // EINVAL and EROFS count as success, so a file system that cannot sync does not fail every
    // write.
    return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS; // a share may not support it
}

void syncFolder(const QString &folder)
{
    // Syncing the directory makes the rename itself durable; failing to open or sync it is
    // ignored.
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)syncToDisk(fd);
        ::close(fd);
    }
}

QString hostName()
{
    return safeFileName(QSysInfo::machineHostName());
}

bool processAlive(qint64 pid)
{
    // Signal 0 only checks that the process exists; EPERM means it exists under another user, so
    // it still counts as alive.
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

} // namespace

QString archiveKindFolder(ArchiveKind kind)
{
    // Gelen, and any value outside the three enumerators, falls through to "gelen".
    switch (kind) {
    case ArchiveKind::GidenEfatura:
        return u"giden-efatura"_s;
    case ArchiveKind::GidenEarsiv:
        return u"giden-earsiv"_s;
    case ArchiveKind::Gelen:
        break;
    }
    return u"gelen"_s;
}

QString archiveRelativePath(ArchiveKind kind, const QDate &issueDate, const QString &uuid,
                            const QString &extension)
{
    // Year is padded to four digits and month to two, so GidenEarsiv, 2024-03-05, "X", "pdf" gives
    // "2024/03/giden-earsiv/X.pdf".
    return u"%1/%2/%3/%4.%5"_s.arg(issueDate.year(), 4, 10, QLatin1Char('0'))
        .arg(issueDate.month(), 2, 10, QLatin1Char('0'))
        .arg(archiveKindFolder(kind), uuid, extension);
}

ArchiveStore::ArchiveStore(QString root) : m_root(QDir::cleanPath(std::move(root))) {}

ArchiveStore::~ArchiveStore()
{
    // Only this store's own temporary folder is removed; those of other stores are left to their
    // owners or to a later open().
    if (!m_tempFolder.isEmpty())
        QDir(m_tempFolder).removeRecursively();
}

QString ArchiveStore::manifestPath() const
{
    return joinPath(m_root, kManifestName);
}

Status ArchiveStore::open()
{
    if (m_root.isEmpty())
        return makeError(ErrorKind::Config, u"Arşiv klasörü ayarlanmamış ([archive] folder)."_s);
    if (Status made = ensureFolder(m_root); !made)
        return made;
    // The lock file is only created here. It is taken in lock() for each rename and append.
    m_lock = std::make_unique<QLockFile>(joinPath(m_root, kLockName));
    m_lock->setStaleLockTime(kStaleLockMs);

    // Temporary folders of runs that are gone: this host's by their process, any host's by their age.
    const QString temp = joinPath(m_root, kTempName);
    const QString host = hostName();
    const QDateTime now = QDateTime::currentDateTime();
    for (const QFileInfo &dir : QDir(temp).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Names are "<host>_<pid>_<n>". Taking every section but the last two keeps host names
        // that contain underscores, so "ws_1_1234_2" gives owner "ws_1" and pid 1234.
        const QString owner = dir.fileName().section(u'_', 0, -3);
        const qint64 pid = dir.fileName().section(u'_', -2, -2).toLongLong();
        // On this host a folder is gone when its process is dead. For other hosts, whose pids
        // cannot be checked, only a last change more than two days ago counts.
        const bool gone = owner == host ? !processAlive(pid) : dir.lastModified().secsTo(now) > kOldTempS;
        if (gone)
            QDir(dir.filePath()).removeRecursively();
    }
    // A store of its own for each open one: a window's acceptance may keep a file while a run goes on.
    static int opened = 0;
    m_tempFolder =
        joinPath(temp, u"%1_%2_%3"_s.arg(host).arg(QCoreApplication::applicationPid()).arg(++opened));
    if (Status made = ensureFolder(m_tempFolder); !made)
        return made;

    // Clearing the index and offset makes refresh() read the whole manifest. It gets false because
    // the lock is not held, so a half-written tail is left alone.
    m_byDocument.clear();
    m_readUpTo = 0;
    return refresh(false);
}

void ArchiveStore::index(const ManifestEntry &entry)
{
    const QString key = documentKey(entry.path);
    // The first line listing a document wins; a later duplicate does not replace its path.
    if (!key.isEmpty() && !m_byDocument.contains(key))
        m_byDocument.insert(key, entry.path);
}

Status ArchiveStore::refresh(bool repairTail)
{
    QFile file(manifestPath());
    if (!file.exists()) {
        m_readUpTo = 0;
        return {};
    }
    // A read-only manifest can still be read. A tail repair then fails, because the file is not
    // open for writing.
    if (!file.open(QIODevice::ReadWrite) && !file.open(QIODevice::ReadOnly))
        return fileError(u"Arşiv listesi okunamadı: %1"_s, file.fileName(), file.errorString());
    // A manifest shorter than what was read has been replaced, so the offset into the old one
    // means nothing.
    if (file.size() < m_readUpTo) {
        // Made anew by someone: read it whole again.
        m_byDocument.clear();
        m_readUpTo = 0;
    }
    if (!file.seek(m_readUpTo))
        return fileError(u"Arşiv listesi okunamadı: %1"_s, file.fileName(), file.errorString());
    const QByteArray added = file.readAll();
    const qsizetype lastEnd = added.lastIndexOf('\n');
    // With no newline at all, lastEnd is -1: nothing is parsed and m_readUpTo stays put, so the
    // partial line is read again once it is finished.
    const QByteArrayView whole = QByteArrayView(added).first(lastEnd + 1);
    qsizetype start = 0;
    while (start < whole.size()) {
        const qsizetype end = whole.indexOf('\n', start);
        // Lines that do not parse are skipped here; readManifest() is what reports them.
        if (const auto entry = parseManifestLine(whole.sliced(start, end - start)))
            index(*entry);
        start = end + 1;
    }
    m_readUpTo += lastEnd + 1;
    // A line cut off by a writer that died: only the lock's holder may take it away.
    if (repairTail && m_readUpTo < file.size()) {
        if (!(file.openMode() & QIODevice::WriteOnly) || !file.resize(m_readUpTo))
            return fileError(u"Arşiv listesinin yarım kalan son satırı silinemedi: %1"_s, file.fileName(),
                             file.errorString());
        (void)syncToDisk(file.handle());
    }
    return {};
}

Status ArchiveStore::append(const ManifestEntry &entry)
{
    QFile file(manifestPath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return fileError(u"Arşiv listesine yazılamadı: %1"_s, file.fileName(), file.errorString());
    const QByteArray line = manifestLine(entry);
    if (file.write(line) != line.size() || !file.flush() || !syncToDisk(file.handle()))
        return fileError(u"Arşiv listesine yazılamadı: %1"_s, file.fileName(), file.errorString());
    // refresh(true) under the same lock has just read and trimmed to the end, so the new size is
    // exactly what has been read.
    m_readUpTo = file.size();
    index(entry);
    return {};
}

QString ArchiveStore::listedPath(ArchiveKind kind, const QString &uuid, const QString &extension) const
{
    return m_byDocument.value(archiveKindFolder(kind) + u'/' + (uuid + u'.' + extension).toUpper());
}

QCoro::Task<Status> ArchiveStore::lock()
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // A zero timeout makes tryLock non-blocking, so waiting is done by coroutine sleeps and
        // the thread stays free.
        if (m_lock->tryLock(0))
            co_return Status();
        // Permission and unknown errors end the wait at once; a lock held by someone else is
        // retried every 20 ms until kLockWaitMs.
        if (m_lock->error() == QLockFile::PermissionError || m_lock->error() == QLockFile::UnknownError)
            co_return fileError(u"Arşiv klasörüne yazılamıyor: %1"_s, m_root);
        if (waited.elapsed() > kLockWaitMs)
            co_return fileError(u"Arşiv klasörü başka bir iş istasyonunca kilitli tutuluyor: %1"_s, m_root);
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    }
}

QCoro::Task<Result<ArchiveStore::Kept>> ArchiveStore::keep(QString relativePath, QByteArray bytes)
{
    if (!m_lock)
        co_return makeError(ErrorKind::Internal, u"Arşiv klasörü açılmadı."_s);
    const QString target = joinPath(m_root, relativePath);
    // Each keep gets a fresh numbered temporary name, so keeps in flight on one store never write
    // the same file.
    const QString temp = joinPath(m_tempFolder, u"%1.part"_s.arg(++m_tempCount));
    {
        QFile file(temp);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            co_return fileError(u"Arşiv dosyası yazılamadı: %1"_s, target, file.errorString());
        if (file.write(bytes) != bytes.size() || !file.flush() || !syncToDisk(file.handle())) {
            // The error text is taken before close() and remove(), which could change it.
            const QString why = file.errorString();
            file.close();
            QFile::remove(temp);
            co_return fileError(u"Arşiv dosyası yazılamadı: %1"_s, target, why);
        }
    }
    // The checksum is of the bytes as written, computed before waiting for the lock.
    const ManifestEntry entry{sha256Hex(bytes), relativePath};

    if (Status locked = co_await lock(); !locked) {
        QFile::remove(temp);
        co_return locked.error();
    }
    // Nothing below waits: the lock is held for the rename and the append alone.
    const auto done = [&](Result<Kept> outcome) {
        m_lock->unlock();
        QFile::remove(temp);
        return outcome;
    };
    if (Status read = refresh(true); !read)
        co_return done(read.error());
    // The check is by document key, so a file listed under another issue date also counts, and
    // nothing is renamed over it.
    if (!m_byDocument.value(documentKey(relativePath)).isEmpty())
        co_return done(Kept::AlreadyListed);
    const QString folder = QFileInfo(target).path();
    if (Status made = ensureFolder(folder); !made)
        co_return done(made.error());
    // On POSIX, rename() replaces an existing target, so an unlisted file left by a killed run is
    // overwritten.
    if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0)
        co_return done(fileError(u"Arşiv dosyası yerine konamadı: %1"_s, target,
                                 QString::fromLocal8Bit(std::strerror(errno))));
    // The folder is synced before the manifest line is written, so a line is never durable ahead
    // of its file.
    syncFolder(folder);
    if (Status listed = append(entry); !listed)
        co_return done(listed.error());
    co_return done(Kept::Added);
}

QCoro::Task<Status> ArchiveStore::markComplete(ArchiveMark mark)
{
    if (!m_lock)
        co_return makeError(ErrorKind::Internal, u"Arşiv klasörü açılmadı."_s);
    if (Status locked = co_await lock(); !locked)
        co_return locked.error();
    Status written;
    const auto recorded = lastComplete(m_root);
    // A recorded run ending on the same day is replaced. One ending later is kept, and the call
    // still succeeds with nothing written.
    if (!recorded || recorded->to <= mark.to) {
        const QJsonObject o{{u"from"_s, mark.from.toString(Qt::ISODate)},
                            {u"to"_s, mark.to.toString(Qt::ISODate)},
                            {u"finished"_s, mark.finished.toString(Qt::ISODate)},
                            {u"host"_s, QSysInfo::machineHostName()}};
        written = writeFileAtomically(joinPath(m_root, kMarkName), QJsonDocument(o).toJson());
    }
    m_lock->unlock();
    co_return written;
}

std::optional<ArchiveMark> ArchiveStore::lastComplete(const QString &root)
{
    QFile file(joinPath(root, kMarkName));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
    ArchiveMark mark;
    mark.from = QDate::fromString(o.value(u"from"_s).toString(), Qt::ISODate);
    mark.to = QDate::fromString(o.value(u"to"_s).toString(), Qt::ISODate);
    mark.finished = QDateTime::fromString(o.value(u"finished"_s).toString(), Qt::ISODate);
    // An unreadable file, JSON that is not an object, or a missing or unparsable "to" all give no
    // mark.
    if (!mark.to.isValid())
        return std::nullopt;
    return mark;
}

Result<ManifestContent> ArchiveStore::readManifest(const QString &root)
{
    ManifestContent content;
    QFile file(joinPath(root, kManifestName));
    if (!file.exists())
        return content;
    if (!file.open(QIODevice::ReadOnly))
        return fileError(u"Arşiv listesi okunamadı: %1"_s, file.fileName(), file.errorString());
    int number = 0;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        // Line numbers start at 1. A final line without a newline ends the read and is not counted
        // as bad.
        ++number;
        if (!line.endsWith('\n'))
            break; // cut off by a writer that died; the file it was for is fetched again
        line.chop(1);
        if (const auto entry = parseManifestLine(line))
            content.entries.append(*entry);
        else
            content.badLines.append(number);
    }
    return content;
}

} // namespace efatura
