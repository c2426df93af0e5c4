/*
 * Keeps a per-database, append-only JSON-lines journal of send attempts: each line names an event
 * and the attempt it belongs to. append writes a line under a lock file and then applies it to the
 * in-memory list. load and refresh parse the file into the same list through apply, so each
 * attempt carries the state of its latest line. rotateIfLarge moves a large file aside once no
 * attempt is still Started or Sent. applyPendingSends writes Sent attempts into the database
 * through claim::record and settles Started ones by looking at who holds the invoice's claim.
 */
#include "SendJournal.h"

#include "QueueStore.h"
#include "SendClaim.h"
#include "common/Clock.h"
#include "common/Files.h"
#include "common/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

// These are the event names on disk; stateOf is the inverse, so a line with any other name counts
// as damaged.
QString SendJournal::stateName(State s)
{
    switch (s) {
    case SendJournal::State::Started:
        return u"started"_s;
    case SendJournal::State::Sent:
        return u"sent"_s;
    case SendJournal::State::Failed:
        return u"failed"_s;
    case SendJournal::State::Recorded:
        return u"recorded"_s;
    case SendJournal::State::Abandoned:
        return u"abandoned"_s;
    case SendJournal::State::Dropped:
        return u"dropped"_s;
    }
    // Reached only for a value outside the enum, which gets an empty name.
    return QString();
}

namespace {

std::optional<SendJournal::State> stateOf(const QString &name)
{
    for (auto s : {SendJournal::State::Started, SendJournal::State::Sent, SendJournal::State::Failed,
                   SendJournal::State::Recorded, SendJournal::State::Abandoned, SendJournal::State::Dropped})
        if (SendJournal::stateName(s) == name)
            return s;
    return std::nullopt;
}

} // namespace

SendJournal::SendJournal(QString path) : m_path(std::move(path)) {}

QString SendJournal::defaultPath(const Settings::Database &db)
{
    // Host, port and database name make the key, so each database gets a journal of its own.
    const QString key = safeFileName(u"%1-%2-%3"_s.arg(db.host).arg(db.port).arg(db.name));
    return joinPath(dataFolder(), u"gonderim-gunlugu-"_s + key + u".jsonl"_s);
}

Status SendJournal::load()
{
    // Starts from nothing, because load rereads the whole file; rotation is considered only after
    // a full read.
    m_attempts.clear();
    m_damaged = 0;
    m_readBytes = 0;
    if (const Status read = readFrom(0); !read)
        return read;
    rotateIfLarge();
    return {};
}

Status SendJournal::refresh()
{
    const QFileInfo info(m_path);
    // A missing file counts as size 0, so a file removed after a read falls into the reload below
    // and leaves the list empty.
    const qint64 size = info.exists() ? info.size() : 0;
    if (size == m_readBytes)
        return {};
    // A smaller file is a new one (rotated by another run): read it whole.
    if (size < m_readBytes)
        return load();
    // Reads only what was appended: with 1200 bytes read and a 1500-byte file, reading starts at
    // byte 1200.
    return readFrom(m_readBytes);
}

Status SendJournal::readFrom(qint64 offset)
{
    QFile file(m_path);
    // A journal that does not exist yet is empty, not an error.
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return makeError(ErrorKind::File,
                         u"Gönderim günlüğü okunamadı: %1"_s.arg(QDir::toNativeSeparators(m_path)),
                         file.errorString());
    while (!file.atEnd()) {
        const QByteArray raw = file.readLine();
        // A last line without its newline is still being written (or was cut by a crash): read it
        // again next time rather than now.
        if (!raw.endsWith('\n') && file.atEnd()) {
            QJsonParseError probe;
            QJsonDocument::fromJson(raw.trimmed(), &probe);
            if (probe.error != QJsonParseError::NoError) {
                ++m_damaged;
                break;
            }
        }
        // The position moves past each complete line before the line is judged, so a damaged line
        // is not read again.
        m_readBytes = file.pos();
        const QByteArray line = raw.trimmed();
        if (line.isEmpty())
            continue;
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
        // A usable line is a JSON object with a known event and a non-empty attempt id; apply
        // depends on this check.
        if (error.error != QJsonParseError::NoError || !doc.isObject() ||
            !stateOf(doc.object().value(u"event"_s).toString()) ||
            doc.object().value(u"attempt"_s).toString().isEmpty()) {
            ++m_damaged;
            continue;
        }
        apply(doc.object());
    }
    return {};
}

void SendJournal::rotateIfLarge()
{
    // Below RotateBytes nothing moves.
    if (m_readBytes < RotateBytes)
        return;
    // An attempt still Started or Sent would drop out of the list if its lines moved aside, so any
    // such attempt keeps the file in place.
    for (const Attempt &a : std::as_const(m_attempts))
        if (a.state == State::Started || a.state == State::Sent)
            return;
    QLockFile lock(m_path + u".lock"_s);
    // Waits up to two seconds and gives up quietly; the next load tries again.
    if (!lock.tryLock(2000))
        return;
    // Only when nobody wrote since the file was read: nothing unread may move out of sight.
    if (QFileInfo(m_path).size() != m_readBytes)
        return;
    const QString old = m_path + u".old"_s;
    // Only one older generation is kept, and an earlier .old file is removed.
    QFile::remove(old);
    // If the rename fails, the list and the read position stay as they are.
    if (QFile::rename(m_path, old)) {
        m_attempts.clear();
        m_readBytes = 0;
    }
}

SendJournal::Attempt *SendJournal::find(const QString &id)
{
    // Matches ids exactly; attempt() matches them regardless of case.
    for (Attempt &a : m_attempts)
        if (a.id == id)
            return &a;
    return nullptr;
}

void SendJournal::apply(const QJsonObject &o)
{
    const QString id = o.value(u"attempt"_s).toString();
    // Safe to dereference only because readFrom checked the event and append writes known names.
    const State state = *stateOf(o.value(u"event"_s).toString());
    Attempt *a = find(id);
    if (state == State::Started) {
        // A repeated Started line is ignored, so the first one's fields stay.
        if (a)
            return;
        Attempt n;
        n.id = id;
        n.eId = o.value(u"E_ID"_s).toString();
        n.invoiceRef = o.value(u"BELGENO"_s).toString();
        n.efatura = o.value(u"efatura"_s).toBool();
        n.invoiceDate = QDate::fromString(o.value(u"TARIH"_s).toString(), Qt::ISODate);
        n.sendDate = QDate::fromString(o.value(u"sendDate"_s).toString(), Qt::ISODate);
        n.startedAt = QDateTime::fromString(o.value(u"at"_s).toString(), Qt::ISODate);
        m_attempts.append(n);
        return;
    }
    // An event whose Started line was never read, for example one that was damaged, is dropped.
    if (!a)
        return;
    // Only Sent and Failed carry fields; the other events change the state alone.
    a->state = state;
    if (state == State::Sent) {
        a->envelopeId = o.value(u"InstanceIdentifier"_s).toString();
        a->invoiceNumber = o.value(u"InvoiceId"_s).toString();
        a->uuid = o.value(u"UUID"_s).toString();
    } else if (state == State::Failed) {
        a->error = o.value(u"error"_s).toString();
    }
}

Status SendJournal::append(const QJsonObject &line, bool durable)
{
    const auto fail = [&](const QString &why) {
        return makeError(ErrorKind::File,
                         u"Gönderim günlüğü yazılamadı: %1"_s.arg(QDir::toNativeSeparators(m_path)), why);
    };
    if (const Status made = ensureFolder(QFileInfo(m_path).absolutePath()); !made)
        return fail(made.error().fullText());
    QLockFile lock(m_path + u".lock"_s);
    // A lock older than 30 seconds counts as stale and may be taken over; the wait lasts up to 10
    // seconds.
    lock.setStaleLockTime(30000);
    if (!lock.tryLock(10000))
        return fail(u"günlük başka bir işlem tarafından kilitli"_s);
    QFile file(m_path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append))
        return fail(file.errorString());
    // A line cut short by a crash must not swallow the next one.
    bool needsNewline = false;
    // Reads the last byte; if it is not a newline, a newline goes first, so a half-written line
    // stays one damaged line of its own.
    if (file.size() > 0 && file.seek(file.size() - 1)) {
        char last = '\n';
        file.getChar(&last);
        needsNewline = last != '\n';
    }
    // The file is restricted to owner read and write on each append.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QJsonObject stamped = line;
    stamped.insert(u"at"_s, Clock::now().toString(Qt::ISODateWithMs));
    // One write per line: lines of two runs appending at once never interleave.
    const QByteArray bytes = (needsNewline ? QByteArray("\n") : QByteArray()) +
                             QJsonDocument(stamped).toJson(QJsonDocument::Compact) + '\n';
    if (file.write(bytes) != bytes.size() || !file.flush())
        return fail(file.errorString());
    // With durable, fsync makes the line reach the disk before the call returns; recorded() passes
    // false.
    if (durable && ::fsync(file.handle()) != 0)
        return fail(QString::fromLocal8Bit(strerror(errno)));
    file.close();
    // m_readBytes does not move here, so the next refresh reads this line again. apply tolerates
    // that: a repeated Started is ignored and the other events set the same values again.
    apply(stamped);
    return {};
}

Status SendJournal::started(const Attempt &a)
{
    // The attempt's id becomes the "attempt" key of every later event; dates are written in ISO
    // form, which apply reads back.
    return append(QJsonObject{{u"event"_s, stateName(State::Started)},
                              {u"attempt"_s, a.id},
                              {u"E_ID"_s, a.eId},
                              {u"BELGENO"_s, a.invoiceRef},
                              {u"efatura"_s, a.efatura},
                              {u"TARIH"_s, a.invoiceDate.toString(Qt::ISODate)},
                              {u"sendDate"_s, a.sendDate.toString(Qt::ISODate)}});
}

Status SendJournal::sent(const QString &id, const QString &envelopeId, const QString &invoiceNumber,
                         const QString &uuid)
{
    // These keys are the ones apply reads into envelopeId, invoiceNumber and uuid.
    return append(QJsonObject{{u"event"_s, stateName(State::Sent)},
                              {u"attempt"_s, id},
                              {u"InstanceIdentifier"_s, envelopeId},
                              {u"InvoiceId"_s, invoiceNumber},
                              {u"UUID"_s, uuid}});
}

Status SendJournal::failed(const QString &id, const QString &error)
{
    return append(
        QJsonObject{{u"event"_s, stateName(State::Failed)}, {u"attempt"_s, id}, {u"error"_s, error}});
}

Status SendJournal::recorded(const QString &id)
{
    // Losing this line costs nothing: the next replay writes the same values into the database again.
    return append(QJsonObject{{u"event"_s, stateName(State::Recorded)}, {u"attempt"_s, id}}, false);
}

Status SendJournal::abandoned(const QString &id)
{
    return append(QJsonObject{{u"event"_s, stateName(State::Abandoned)}, {u"attempt"_s, id}});
}

Status SendJournal::dropped(const QString &id)
{
    return append(QJsonObject{{u"event"_s, stateName(State::Dropped)}, {u"attempt"_s, id}});
}

std::optional<SendJournal::Attempt> SendJournal::attempt(const QString &id) const
{
    // Matches regardless of case, so an id read back in any case still finds its attempt.
    for (const Attempt &a : m_attempts)
        if (a.id.compare(id, Qt::CaseInsensitive) == 0)
            return a;
    return std::nullopt;
}

QList<SendJournal::Attempt> SendJournal::inState(State state) const
{
    QList<Attempt> out;
    for (const Attempt &a : m_attempts)
        if (a.state == state)
            out.append(a);
    return out;
}

// Returns the first attempt for the E_ID that is still Started or Sent, the states whose outcome
// is not in the database yet.
std::optional<SendJournal::Attempt> SendJournal::blocking(const QString &eId) const
{
    for (const Attempt &a : m_attempts)
        if (a.eId == eId && (a.state == State::Sent || a.state == State::Started))
            return a;
    return std::nullopt;
}

} // namespace efatura

namespace efatura {

QStringList JournalReplay::messages() const
{
    QStringList lines;
    // Messages come in this order: recorded, then refused, then pending.
    for (const SendJournal::Attempt &a : recorded)
        lines << u"Fatura No : %1 daha önce gönderilmişti; sonucu şimdi veritabanına kaydedildi."_s.arg(
            a.invoiceRef);
    for (const Refused &r : refused)
        lines << u"Fatura No : %1 gönderildi (ETTN: %2) ancak gönderim günlüğündeki sonucu veritabanına "
                 "yazılmadı: %3. Kayıt günlükte duruyor; durum elle düzeltildikten sonra \"efatura-cli "
                 "journal --drop %2\" ile kapatılabilir."_s.arg(r.attempt.invoiceRef, r.attempt.id, r.reason);
    for (const SendJournal::Attempt &a : pending)
        lines << u"Fatura No : %1 gönderildi, henüz veritabanına kaydedilmedi (Entegratör No: %2). Tekrar "
                 "gönderilmeyecek; veritabanı erişilebilir olduğunda kaydedilecek."_s.arg(
                     a.invoiceRef, a.invoiceNumber.isEmpty() ? a.uuid : a.invoiceNumber);
    return lines;
}

namespace {

// The database is not there (as opposed to refusing one statement): the client's own errors and a
// closed connection.
bool unreachable(const Error &e)
{
    // A code of 0 or 2000 and above counts as unreachable; a server code below 2000 is treated as
    // a refusal of this one attempt.
    return e.kind == ErrorKind::Database && (e.code == 0 || e.code >= 2000);
}

bool inRange(const SendJournal::Attempt &a, const QDate &from, const QDate &to)
{
    // Without a full range, or without an invoice date, every attempt counts as in range.
    if (!from.isValid() || !to.isValid() || !a.invoiceDate.isValid())
        return true;
    return a.invoiceDate >= from && a.invoiceDate <= to;
}

} // namespace

JournalReplay applyPendingSends(SendJournal &journal, const QSqlDatabase &db, const QDate &from,
                                const QDate &to)
{
    JournalReplay replay;
    // Rereads the whole journal first, so attempts logged by other runs are included.
    if (const Status loaded = journal.load(); !loaded) {
        replay.error = loaded.error();
        return replay;
    }
    // The widths are read once for the whole replay.
    const claim::Widths widths = claim::columnWidths(db);
    for (const SendJournal::Attempt &a : journal.inState(SendJournal::State::Sent)) {
        if (!inRange(a, from, to))
            continue;
        // After the database became unreachable, the remaining Sent attempts are listed as pending
        // without being tried.
        if (replay.error) {
            replay.pending.append(a);
            continue;
        }
        const queue::SentRecord record{a.eId, a.efatura, a.envelopeId, a.invoiceNumber, a.uuid, a.sendDate};
        // The attempt id is passed as the document's UUID: the attempt is named after the UUID its
        // document went out with.
        if (const auto problem = claim::recordProblem(record, a.id, widths)) {
            replay.refused.append({a, *problem});
            continue;
        }
        const Result<claim::Recording> written = claim::record(record, db);
        if (!written) {
            // Only an unreachable database stops the replay; any other error refuses this attempt
            // and moves on to the next.
            if (unreachable(written.error())) {
                replay.error = written.error();
                replay.pending.append(a);
            } else {
                replay.refused.append({a, written.error().fullText()});
            }
            continue;
        }
        if (written->kind == claim::Recording::Kind::HeldByOther) {
            replay.refused.append(
                {a, u"fatura veritabanında başka bir ETTN (%1) ile tutuluyor"_s.arg(written->otherUuid)});
            continue;
        }
        if (written->kind == claim::Recording::Kind::NoHeader) {
            replay.refused.append({a, u"fatura başlığı (fatura_ust) bulunamadı"_s});
            continue;
        }
        // The database has it; losing this line only means the same values are written once more.
        (void)journal.recorded(a.id);
        replay.recorded.append(a);
    }
    for (const SendJournal::Attempt &a : journal.inState(SendJournal::State::Started)) {
        // Started attempts are not looked at once the database was found unreachable.
        if (!inRange(a, from, to) || replay.error)
            continue;
        const auto held = claim::holder(a.eId, db);
        if (!held) {
            if (unreachable(held.error()))
                replay.error = held.error();
            continue;
        }
        // The attempt is ours when GIB_UUID holds its id. A free header or a missing header row
        // makes it not ours.
        const bool ours = held->has_value() && held->value().uuid.compare(a.id, Qt::CaseInsensitive) == 0;
        if (ours && held->value().recorded())
            (void)journal.recorded(a.id);
        else if (ours)
            continue; // still claimed: the claim's resolution settles it
        else if (claim::uuidTime(a.id))
            (void)journal.abandoned(a.id); // its claim was settled elsewhere
        else
            replay.unknown.append(a);
    }
    return replay;
}

} // namespace efatura
