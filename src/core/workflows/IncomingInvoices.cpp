/*
 * Lists incoming invoices and carries out the row actions on them: accept, reject, archive the XML
 * and show the PDF. fillHafizagelen turns the service's entries into the hafizagelen table, and
 * listIncoming hands a date span to listByRanges, which asks listIncomingDays for each range. An
 * acceptance takes a per-document lock (a process-wide set plus a named database lock), checks
 * gelen_uid, calls the service and writes the gelen_uid row; only after the lock is released does
 * keepAcceptedXml fetch and archive the XML. recordServiceAcceptance and settleAcceptances record,
 * without calling AcceptInvoice, documents the service already holds accepted, and a rejection is
 * one service call.
 */
#include "IncomingInvoices.h"

#include "ArchiveRun.h"
#include "ArchiveStore.h"
#include "DayFigures.h"
#include "IncomingList.h"
#include "ListValues.h"
#include "RowLock.h"
#include "common/Files.h"
#include "common/Routines.h"
#include "common/Wait.h"
#include "data/DataModule1.h"
#include "data/Database.h"

#include <QCoroTimer>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <libxml/parser.h>

#include <chrono>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

using integrator::InvoiceInfoResult;
using integrator::TicketCache;

// ---- The list ----

Result<MemTable> fillHafizagelen(const QList<InvoiceInfoResult> &entries)
{
    // An entry whose amount listAmount refuses ends the whole fill with that error, so no partial
    // table is returned.
    MemTable t = makeHafizagelen();
    t.reserve(int(entries.size()));
    const int fTip = t.fieldIndex(u"FATURA_TIPI"_s);
    const int fSenaryo = t.fieldIndex(u"SENARYO"_s);
    const int fBelgeno = t.fieldIndex(u"BELGENO"_s);
    const int fEid = t.fieldIndex(u"E_ID"_s);
    const int fStatus = t.fieldIndex(u"STATUS"_s);
    const int fSender = t.fieldIndex(u"Sendertaxid"_s);
    const int fReceiver = t.fieldIndex(u"Receivertaxid"_s);
    const int fStatusCode = t.fieldIndex(u"StatusCode"_s);
    const int fReceiverBox = t.fieldIndex(u"ReceiverPostBoxName"_s);
    const int fSenderBox = t.fieldIndex(u"SenderPostBoxName"_s);
    const int fIssue = t.fieldIndex(u"Issuedate"_s);
    const int fParty = t.fieldIndex(u"Partyname"_s);
    const int fCurrency = t.fieldIndex(u"DocumentCurrency"_s);
    const int fTax = t.fieldIndex(u"TaxTotalAmount"_s);
    const int fAllowance = t.fieldIndex(u"AllowanceTotalAmount"_s);
    const int fPayable = t.fieldIndex(u"Payableamount"_s);
    const int fCharge = t.fieldIndex(u"ChargeTotalAmount"_s);
    const int fUid = t.fieldIndex(u"UID"_s);
    const int fReceived = t.fieldIndex(u"ALINMA_TARIHI"_s);

    for (const InvoiceInfoResult &e : entries) {
        // All four amounts are parsed before the row is appended, so a failing entry never leaves
        // a half-filled row.
        const struct {
            int field;
            const QString &text;
            const char *name;
        } amounts[] = {{fTax, e.TaxTotalAmount, "TaxTotalAmount"},
                       {fAllowance, e.AllowanceTotalAmount, "AllowanceTotalAmount"},
                       {fPayable, e.Payableamount, "Payableamount"},
                       {fCharge, e.ChargeTotalAmount, "ChargeTotalAmount"}};
        double values[4] = {0, 0, 0, 0};
        for (int i = 0; i < 4; ++i) {
            const Result<double> v = listAmount(e, amounts[i].text, amounts[i].name, u"Gelen"_s);
            if (!v)
                return v.error();
            values[i] = *v;
        }
        const int r = t.append();
        t.set(r, fTip, e.Invoicetypecode);
        t.set(r, fSenaryo, e.Profileid);
        t.set(r, fBelgeno, e.InvoiceId);
        // E_ID is filled with the same InvoiceId as BELGENO.
        t.set(r, fEid, e.InvoiceId);
        t.set(r, fStatus, e.StatusDescription);
        t.set(r, fSender, e.Sendertaxid);
        t.set(r, fReceiver, e.Receivertaxid);
        t.set(r, fStatusCode, e.StatusCode);
        t.set(r, fReceiverBox, e.ReceiverPostBoxName);
        t.set(r, fSenderBox, e.SenderPostBoxName);
        t.set(r, fIssue, listDateTime(e.Issuedate, e.Issuetime));
        t.set(r, fParty, e.Partyname);
        t.set(r, fCurrency, e.DocumentCurrency);
        for (int i = 0; i < 4; ++i)
            t.set(r, amounts[i].field, values[i]);
        t.set(r, fUid, e.UUID);
        // The received date is set only when it is valid; otherwise the field is left unset.
        if (const QDate received = day::receivedDate(e.Createdate, e.Issuedate); received.isValid())
            t.set(r, fReceived, received);
    }
    return t;
}

namespace {

QCoro::Task<Result<InvoiceListing>> listIncomingDays(TicketCache cache, QDate first, QDate last)
{
    // Both ends are midnight of the first and the last day, and the service is asked with exactly
    // these two values.
    const QDateTime from(first, QTime(0, 0));
    const QDateTime to(last, QTime(0, 0));
    const QString corporateCode = cache.credentials().CorporateCode;
    // The lambda captures by reference; this is sound because the co_await on cache.run finishes
    // before the locals go out of scope.
    const auto call = [&](const integrator::IntegrationClient &client, const QString &ticket) {
        return client.GetIncomingInvoicesByIssueDate(ticket, corporateCode, from, to);
    };
    auto answer = co_await cache.run(call);
    if (!answer)
        co_return answer.error();
    co_return toListing(answer.value(), fillHafizagelen);
}

} // namespace

QCoro::Task<Result<InvoiceListing>> listIncoming(TicketCache cache, QDate start, QDate end,
                                                 QString tempFolder,
                                                 std::function<void(const RangeProgress &)> progress,
                                                 QString answerSizes)
{
    if (!tempFolder.isEmpty())
        (void)ensureFolder(tempFolder); // only the viewer needs it, and it says so itself

    RangeListingOptions options;
    options.keyField = u"UID"_s;
    options.listName = u"gelen"_s;
    // The answer size limit comes from the integration client's configuration.
    options.maxAnswerBytes = cache.client().config().maxAnswerBytes;
    options.progress = std::move(progress);
    options.sizes = answerSizesFor(cache, answerSizes, u"gelen"_s);
    // The cache is captured by value, so every range's call works on its own copy.
    const RangeAsk ask = [cache](QDate first, QDate last) { return listIncomingDays(cache, first, last); };
    co_return co_await listByRanges(start, end, ask, std::move(options));
}

// ---- The row actions ----

IncomingOptions IncomingOptions::fromSettings()
{
    const DataModule1 &dm = DataModule1::instance();
    IncomingOptions o;
    o.archiveFolder = dm.settings.archiveFolder();
    o.oldArchiveFolder = dm.settings.incomingArchiveFolder();
    o.tempFolder = dm.programPath(u"Temp"_s);
    o.archiveWaitMs = dm.settings.waits.archiveMs;
    // Another workstation's acceptance holds the lock for at most one service call.
    o.lockWaitMs = dm.settings.integrator.timeoutS * 1000 + 5000;
    return o;
}

bool isValidUid(const QString &uid)
{
    // Accepts 1 to 50 ASCII letters, digits or hyphens. Only such a UUID is used directly in a
    // file name.
    static const QRegularExpression form(u"^[A-Za-z0-9-]{1,50}$"_s);
    return form.match(uid).hasMatch();
}

namespace {

const QString kAlreadyProcessed = u"Fatura Daha Önceden İşlenmiştir."_s;

QSqlDatabase connectionOf(const IncomingOptions &o)
{
    // A named connection is fetched without being opened, since the false argument to
    // QSqlDatabase::database means "do not open".
    return o.connectionName.isEmpty() ? Database::Baglanti()
                                      : QSqlDatabase::database(o.connectionName, false);
}

// The file name in the old archive folder: the UUID itself when it is a plain one; otherwise a safe form
// that two different values cannot share.
QString oldArchiveFileName(const QString &uid)
{
    if (isValidUid(uid))
        return uid + u".xml"_s;
    // For other values, the first ten hex characters of the value's SHA-1 are appended to the safe
    // name, so two values that reduce to the same safe name still get different files.
    const QByteArray digest =
        QCryptographicHash::hash(uid.toUtf8(), QCryptographicHash::Sha1).toHex().left(10);
    return safeFileName(uid) + u'_' + QString::fromLatin1(digest) + u".xml"_s;
}

QString lockName(const QString &uid)
{
    // Upper-casing makes UUIDs that differ only in letter case share one lock, and the
    // 40-character SHA-1 hex keeps the name the same length for any UUID.
    return u"efatura.gelen."_s +
           QString::fromLatin1(
               QCryptographicHash::hash(uid.toUpper().toUtf8(), QCryptographicHash::Sha1).toHex());
}

Result<bool> alreadyAccepted(const QString &uid, const QSqlDatabase &db)
{
    auto q = runSql(u"SELECT GELEN_UID FROM gelen_uid WHERE GELEN_UID = :uid"_s, {{u":uid"_s, uid}}, db);
    if (!q)
        return q.error();
    // True when the table already has a row for this UUID.
    return q->next();
}

// The document's lock: the MariaDB named lock keeps other workstations out, the set keeps out a second
// action of this program on the same session (where MariaDB would grant the lock again).
class AcceptLock {
public:
    AcceptLock() = default;
    AcceptLock(const AcceptLock &) = delete;
    AcceptLock &operator=(const AcceptLock &) = delete;
    // Releases the named lock and frees the key, so any co_return out of an acceptance's scope
    // unlocks. Copies are deleted so the key is removed only once.
    ~AcceptLock()
    {
        lock.release();
        if (!key.isEmpty())
            busy().remove(key);
    }

    static QSet<QString> &busy()
    {
        // Shared by every acceptance running in this process.
        static QSet<QString> keys;
        return keys;
    }

    RowLock lock;
    QString key;
};

// Waits, without blocking the window, until this action holds the document's lock.
QCoro::Task<Status> takeLock(QString uid, IncomingOptions options, AcceptLock &held)
{
    const QSqlDatabase db = connectionOf(options);
    // The key joins the connection name and the upper-cased UUID: two actions on the same
    // connection wait for each other here, and actions on different sessions are kept apart by the
    // named lock.
    const QString key = db.connectionName() + u'\n' + uid.toUpper();
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (!AcceptLock::busy().contains(key)) {
            auto taken = RowLock::tryTakeNamed(lockName(uid), db, held.lock);
            if (!taken)
                co_return taken.error();
            if (*taken == RowLock::Outcome::Taken) {
                AcceptLock::busy().insert(key);
                held.key = key;
                co_return Status();
            }
        }
        // Gives up once lockWaitMs have passed since the first try; the check comes after a try,
        // so even a zero wait makes one attempt.
        if (waited.elapsed() >= options.lockWaitMs)
            co_return makeError(
                ErrorKind::Database,
                u"Fatura başka bir iş istasyonunda işleniyor. Lütfen biraz sonra tekrar deneyiniz."_s);
        // qMax keeps a zero or negative poll setting from turning this into a busy loop.
        co_await QCoro::sleepFor(std::chrono::milliseconds(qMax(1, options.lockPollMs)));
    }
}

// Takes the document's lock into `held` and tells whether its acceptance is recorded already. The caller
// keeps the lock over what it does with the answer.
QCoro::Task<Result<bool>> lockAndLookUp(QString uid, IncomingOptions options, AcceptLock &held)
{
    if (Status locked = co_await takeLock(uid, options, held); !locked)
        co_return locked.error();
    co_return alreadyAccepted(uid, connectionOf(options));
}

// The gelen_uid row, once: its primary key is the guard that holds across workstations and cluster
// nodes. A row another workstation wrote first is as good as our own; a commit that loses on a cluster
// (reported as a deadlock) is tried again.
Status recordAccepted(const QString &uid, const QSqlDatabase &db)
{
    // INSERT IGNORE makes a duplicate key a no-op; the row is then read back, so success means the
    // row exists, whoever wrote it.
    auto inserted = retryOnConflict([&] {
        return runSql(u"INSERT IGNORE INTO gelen_uid (GELEN_UID) VALUES (:uid)"_s, {{u":uid"_s, uid}}, db);
    });
    if (!inserted)
        return inserted.error();
    auto known = alreadyAccepted(uid, db);
    if (!known)
        return known.error();
    if (!*known)
        return makeError(ErrorKind::Database, u"Kabul kaydı gelen_uid tablosuna yazılamadı."_s);
    return {};
}

Error archiveError(const QString &detail)
{
    return makeError(ErrorKind::File,
                     u"Fatura kabul edildi ancak XML arşivlenemedi. XML, satırdaki \"KABUL ET\" düğmesiyle "
                     u"yeniden alınabilir."_s,
                     detail);
}

// The archive's path of the document's XML, relative to the folder, whatever its issue date; empty when
// the manifest does not list it. Read without opening the store: nothing is made in the folder.
QString listedIncomingXml(const QString &root, const QString &uid)
{
    const auto manifest = ArchiveStore::readManifest(root);
    if (!manifest)
        return {};
    // Matches a path with exactly three slashes that ends, in any letter case, in the Gelen kind
    // folder followed by the UUID and ".xml".
    const QString tail = u'/' + archiveKindFolder(ArchiveKind::Gelen) + u'/' + uid + u".xml"_s;
    for (const ManifestEntry &entry : manifest->entries)
        if (entry.path.count(u'/') == 3 && entry.path.endsWith(tail, Qt::CaseInsensitive))
            return entry.path;
    return {};
}

// The document's XML is kept already: in the archive, or in the folder where it was kept before.
bool keptAlready(const QString &uid, const IncomingOptions &options)
{
    // The old folder is checked first and for any UUID; the archive is searched only for a valid
    // UUID and a configured folder.
    if (!options.oldArchiveFolder.isEmpty() &&
        QFileInfo::exists(joinPath(options.oldArchiveFolder, oldArchiveFileName(uid))))
        return true;
    if (!isValidUid(uid) || options.archiveFolder.isEmpty())
        return false;
    const QString listed = listedIncomingXml(options.archiveFolder, uid);
    return !listed.isEmpty() && QFileInfo::exists(joinPath(options.archiveFolder, listed));
}

} // namespace

namespace {
const QStringList kAcceptedWords{u"kabul"_s, u"accept"_s};
const QStringList kRejectedWords{u"(ret"_s, u"(red"_s, u"reddedil"_s, u"reject"_s};
} // namespace

// The same test as saysAlreadyRejected with the two word lists swapped: the accepted words are
// sought and the rejected words oppose them.
bool saysAlreadyAccepted(const QString &description)
{
    return saysAlreadyDone(description, kAcceptedWords, kRejectedWords);
}

bool saysAlreadyRejected(const QString &description)
{
    return saysAlreadyDone(description, kRejectedWords, kAcceptedWords);
}

Error outcomeUnknown(const Error &error, const QString &action, const QString &document)
{
    // Only network and service errors that are not the no-ticket error become "outcome unknown";
    // all other errors are returned unchanged. The new error keeps the original kind and code, and
    // the original full text becomes its detail.
    if ((error.kind != ErrorKind::Network && error.kind != ErrorKind::Service) ||
        integrator::isNoTicket(error))
        return error;
    return makeError(error.kind,
                     u"%1 isteğinin sonucu bilinmiyor (%2): istek entegratöre ulaşmış olabilir. İşlemi "
                     "tekrarlayınız; entegratör işlemin zaten yapıldığını bildirirse başarılı sayılır."_s.arg(
                         action, document),
                     error.fullText(), error.code);
}

QString AcceptOutcome::memoLine() const
{
    // Later assignments win: an archive error replaces any earlier line. For example, an Accepted
    // outcome without acceptedEarlier and without an archive gives an empty line.
    QString line;
    if (kind == Kind::Accepted && acceptedEarlier)
        line = u"Fatura daha önce kabul edilmişti (%1); kabul kaydı tamamlandı."_s.arg(description);
    if (kind == Kind::Refused)
        line = description.isEmpty() ? u"Fatura kabul edilemedi."_s : description;
    if (archive && archive->error)
        line = archive->error->fullText();
    else if (kind == Kind::AlreadyProcessed && archive)
        line = u"Arşivde olmayan XML yeniden alındı: %1"_s.arg(QDir::toNativeSeparators(archive->path));
    return line;
}

QString RejectOutcome::memoLine() const
{
    // An earlier rejection comes first, then the service's own description, then a fixed text for
    // the result.
    if (rejectedEarlier)
        return u"Fatura daha önce reddedilmişti (%1)."_s.arg(description);
    if (!description.isEmpty())
        return description;
    return rejected ? u"Fatura reddedildi."_s : u"Fatura reddedilemedi."_s;
}

QCoro::Task<ArchiveOutcome> archiveIncoming(TicketCache cache, QString uid, IncomingOptions options)
{
    ArchiveOutcome out;
    // The file is named by the UUID, which the manifest's paths carry as it is.
    if (!isValidUid(uid)) {
        out.error = archiveError(u"Faturanın UUID'si geçersiz: \"%1\""_s.arg(uid));
        co_return out;
    }
    ArchiveStore store(options.archiveFolder);
    if (Status opened = store.open(); !opened) {
        out.error = archiveError(opened.error().fullText());
        co_return out;
    }
    // When the manifest already lists the file, its path is reported, and a listed file missing on
    // disk is an error.
    if (const QString listed = store.listedPath(ArchiveKind::Gelen, uid, u"xml"_s); !listed.isEmpty()) {
        // Kept already (a lost answer asked again, or an archive run in between): never written twice.
        out.path = joinPath(store.root(), listed);
        if (!QFileInfo::exists(out.path)) {
            out.error = makeError(
                ErrorKind::File,
                u"Fatura kabul edildi ancak arşiv listesinde (SHA256SUMS) olan XML dosyası yok: %1"_s.arg(
                    QDir::toNativeSeparators(out.path)),
                u"Arşiv \"efatura-cli archive --verify\" ile denetlenmelidir."_s);
            co_return out;
        }
        out.parsed = !xmlParseProblem(out.path);
        co_return out;
    }

    auto xml = co_await fetchIncomingRendering(cache, uid, Rendering::Xml);
    if (!xml) {
        out.error = archiveError(xml.error().fullText());
        co_return out;
    }
    if (!xml->successful()) {
        out.error = archiveError(xml->ServiceResultDescription.isEmpty() ? u"Entegratör XML göndermedi."_s
                                                                         : xml->ServiceResultDescription);
        co_return out;
    }
    if (xml->ReturnValue.isEmpty()) {
        out.error = archiveError(u"Entegratör boş XML gönderdi."_s);
        co_return out;
    }
    // The archive's folder is the document's own issue date, so the XML must be readable to be placed.
    const auto facts = readInvoiceXml(xml->ReturnValue);
    if (!facts) {
        out.error = archiveError(facts.error().fullText());
        co_return out;
    }
    // An XML without a UUID is accepted; one carrying a different UUID is refused.
    if (!facts->uuid.isEmpty() && facts->uuid.compare(uid, Qt::CaseInsensitive) != 0) {
        out.error = archiveError(u"Entegratörün verdiği XML başka bir belgenin (%1)."_s.arg(facts->uuid));
        co_return out;
    }
    if (!facts->issueDate.isValid()) {
        out.error = archiveError(u"Entegratörün verdiği XML'de düzenleme tarihi (IssueDate) yok."_s);
        co_return out;
    }
    // The service's bytes as they are: a re-encoding would damage a document not written in UTF-8.
    const QString relative = archiveRelativePath(ArchiveKind::Gelen, facts->issueDate, uid, u"xml"_s);
    out.path = joinPath(store.root(), relative);
    auto kept = co_await store.keep(relative, xml->ReturnValue);
    if (!kept) {
        out.error = archiveError(kept.error().fullText());
        co_return out;
    }
    // When another workstation kept it meanwhile, the manifest's path is used instead of the one
    // built here.
    if (*kept == ArchiveStore::Kept::AlreadyListed) // another workstation kept it meanwhile
        out.path = joinPath(store.root(), store.listedPath(ArchiveKind::Gelen, uid, u"xml"_s));
    // Waits the configured archiveWaitMs, then reads the kept file back from disk to confirm that
    // it parses.
    co_await waitMs(options.archiveWaitMs);
    if (const auto problem = xmlParseProblem(out.path)) {
        out.error =
            makeError(ErrorKind::File,
                      u"Fatura kabul edildi ve XML arşivlendi, ancak arşivlenen XML okunamadı: %1"_s.arg(
                          QDir::toNativeSeparators(out.path)),
                      *problem);
        co_return out;
    }
    out.parsed = true;
    co_return out;
}

namespace {

// The acceptance's row in gelen_uid, written once the service holds the document accepted.
Status writeAcceptedRow(const QString &uid, const IncomingOptions &options)
{
    const Status recorded = recordAccepted(uid, connectionOf(options));
    if (recorded)
        return {};
    Error e = recorded.error();
    // The message is prefixed so the user knows the service side already succeeded when the
    // database write failed.
    e.message = u"Fatura entegratörde kabul edildi ancak veritabanına kaydedilemedi. "_s + e.message;
    return e;
}

// The rest of an acceptance's record: the document's XML in the archive, fetched when it was accepted now
// or is kept nowhere yet.
QCoro::Task<AcceptOutcome> keepAcceptedXml(TicketCache cache, QString uid, IncomingOptions options,
                                           AcceptOutcome out)
{
    // A document accepted now is always archived; an earlier or recorded acceptance is archived
    // only when its XML is kept in neither folder.
    if (out.kind == AcceptOutcome::Kind::Accepted || !keptAlready(uid, options))
        out.archive = co_await archiveIncoming(cache, uid, options);
    co_return out;
}

} // namespace

QCoro::Task<Result<AcceptOutcome>> acceptIncoming(TicketCache cache, QString uid, IncomingOptions options)
{
    // Only a blank UUID is refused here, unlike recordServiceAcceptance, which requires a valid
    // one.
    if (uid.trimmed().isEmpty())
        co_return makeError(ErrorKind::Input, u"Satırda faturanın UUID'si yok."_s);

    AcceptOutcome out;
    {
        AcceptLock lock;
        auto known = co_await lockAndLookUp(uid, options, lock);
        if (!known)
            co_return known.error();
        // When gelen_uid already has the row, the service is not called.
        if (*known) {
            out.kind = AcceptOutcome::Kind::AlreadyProcessed;
        } else {
            auto answer =
                co_await cache.run([&](const integrator::IntegrationClient &client, const QString &ticket) {
                    return client.AcceptInvoice(ticket, uid);
                });
            // Returning from inside this block releases the lock through AcceptLock's destructor.
            if (!answer)
                co_return outcomeUnknown(answer.error(), u"Kabul"_s, uid);
            // A failed answer counts as an acceptance when its description says the document was
            // accepted already.
            if (!answer->successful() && !saysAlreadyAccepted(answer->ServiceResultDescription)) {
                out.kind = AcceptOutcome::Kind::Refused;
                out.description = answer->ServiceResultDescription;
                co_return out;
            }
            // Accepted now, or earlier by an acceptance whose answer never arrived (here or on another
            // workstation): recorded and archived the same way.
            out.acceptedEarlier = !answer->successful();
            out.description = answer->ServiceResultDescription;
            // If the row cannot be written, the error is returned and the XML is not archived.
            if (const Status recorded = writeAcceptedRow(uid, options); !recorded)
                co_return recorded.error();
            out.kind = AcceptOutcome::Kind::Accepted;
        }
    } // the lock covers the look-up, the call and the insert, not the archive

    // The archive step runs after the lock has been released.
    co_return co_await keepAcceptedXml(cache, uid, options, out);
}

// Records an acceptance the service already holds without calling AcceptInvoice: a new row is
// always marked acceptedEarlier.
QCoro::Task<Result<AcceptOutcome>> recordServiceAcceptance(TicketCache cache, QString uid,
                                                           IncomingOptions options)
{
    if (!isValidUid(uid))
        co_return makeError(ErrorKind::Input, u"Faturanın UUID'si geçersiz: \"%1\""_s.arg(uid));
    AcceptOutcome out;
    {
        AcceptLock lock;
        auto known = co_await lockAndLookUp(uid, options, lock);
        if (!known)
            co_return known.error();
        if (*known) {
            out.kind = AcceptOutcome::Kind::AlreadyProcessed;
        } else {
            if (const Status recorded = writeAcceptedRow(uid, options); !recorded)
                co_return recorded.error();
            out.kind = AcceptOutcome::Kind::Accepted;
            out.acceptedEarlier = true;
        }
    }
    co_return co_await keepAcceptedXml(cache, uid, options, out);
}

QString SettledAcceptance::line() const
{
    // The document number is shown when present and the UUID otherwise; the UUID is always given
    // as ETTN.
    const QString which = u"Gelen fatura %1 (ETTN %2)"_s.arg(number.isEmpty() ? uid : number, uid);
    if (error)
        return u"%1 entegratörde kabul edilmiş ancak kabul kaydı tamamlanamadı: %2"_s.arg(which,
                                                                                          error->fullText());
    const QString recorded = outcome.kind == AcceptOutcome::Kind::Accepted
                                 ? u"entegratörde kabul edilmiş; kabul kaydı yazıldı"_s
                                 : u"entegratörde kabul edilmiş ve kaydı vardı"_s;
    if (outcome.archive && outcome.archive->error)
        return u"%1 %2 ancak XML arşivlenemedi: %3"_s.arg(which, recorded,
                                                          outcome.archive->error->fullText());
    if (outcome.archive)
        return u"%1 %2, XML arşivlendi: %3"_s.arg(which, recorded,
                                                  QDir::toNativeSeparators(outcome.archive->path));
    return u"%1 %2."_s.arg(which, recorded);
}

bool SettledAcceptance::settled() const
{
    // Settled means the record was completed and the archive step, if it ran, did not fail.
    return !error && !(outcome.archive && outcome.archive->error);
}

QCoro::Task<Result<QList<SettledAcceptance>>> settleAcceptances(TicketCache cache, QDate from, QDate to,
                                                                IncomingOptions options)
{
    // Lists without a temp folder; answer sizes are passed as an empty QString.
    auto listing = co_await listIncoming(cache, from, to, QString());
    if (!listing)
        co_return listing.error();
    if (!listing->listed)
        co_return listRefused(listing.value(), u"gelen"_s);
    const MemTable &list = listing->table;
    // Only a commercial invoice takes an answer; its status says when the service holds it accepted.
    QList<int> accepted;
    QStringList uids;
    for (int r = 0; r < list.rowCount(); ++r) {
        if (!day::takesAnswer(list.text(r, u"SENARYO"_s)) ||
            day::answerFromStatus(list.text(r, u"STATUS"_s)) != day::Answer::Accepted)
            continue;
        accepted.append(r);
        uids.append(list.text(r, u"UID"_s).trimmed());
    }
    // The recorded set is checked with upper-cased UUIDs.
    auto recorded = day::acceptedHere(uids, connectionOf(options));
    if (!recorded)
        co_return recorded.error();

    QList<SettledAcceptance> out;
    for (const int r : std::as_const(accepted)) {
        const QString uid = list.text(r, u"UID"_s).trimmed();
        // Recorded and kept already: nothing to do, and nothing said.
        if (recorded->contains(uid.toUpper()) && keptAlready(uid, options))
            continue;
        SettledAcceptance s;
        s.uid = uid;
        s.number = list.text(r, u"BELGENO"_s);
        // One document's failure is stored in its entry and the loop goes on, so every document in
        // the listing gets its try.
        auto done = co_await recordServiceAcceptance(cache, uid, options);
        if (done)
            s.outcome = done.value();
        else
            s.error = done.error();
        out.append(s);
    }
    co_return out;
}

QCoro::Task<Result<RejectOutcome>> rejectIncoming(TicketCache cache, QString uid, QString reason)
{
    if (uid.trimmed().isEmpty())
        co_return makeError(ErrorKind::Input, u"Satırda faturanın UUID'si yok."_s);
    // simplified() trims the ends and collapses inner whitespace before the length check: "  a   b
    // " becomes "a b", three characters.
    reason = reason.simplified();
    if (reason.isEmpty())
        co_return makeError(ErrorKind::Input, u"Ret nedeni boş olamaz."_s);
    if (reason.size() > MaxRejectReason)
        co_return makeError(
            ErrorKind::Input,
            u"Ret nedeni en çok %1 karakter olabilir (%2 karakter yazıldı)."_s.arg(MaxRejectReason)
                .arg(reason.size()));
    auto answer = co_await cache.run([&](const integrator::IntegrationClient &client, const QString &ticket) {
        return client.RejectInvoice(ticket, uid, reason);
    });
    if (!answer)
        co_return outcomeUnknown(answer.error(), u"Ret"_s, uid);
    RejectOutcome out;
    // A failed answer counts as rejected when it says the document was rejected before.
    out.rejectedEarlier = !answer->successful() && saysAlreadyRejected(answer->ServiceResultDescription);
    out.rejected = answer->successful() || out.rejectedEarlier;
    out.description = answer->ServiceResultDescription;
    co_return out;
}

std::optional<QString> xmlParseProblem(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // XML_PARSE_NONET forbids fetching external resources over the network, and the two
    // NOERROR/NOWARNING flags keep libxml2 from printing; the error is still read from
    // xmlGetLastError.
    xmlDocPtr doc =
        xmlReadFile(name.constData(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc) {
        xmlFreeDoc(doc);
        return std::nullopt;
    }
    const xmlError *e = xmlGetLastError();
    QString why = e && e->message ? QString::fromUtf8(e->message).trimmed() : u"XML okunamadı"_s;
    // Example result: the parser's message followed by " (satır 12)" when the error has a line
    // number.
    if (e && e->line > 0)
        why += u" (satır %1)"_s.arg(e->line);
    return why;
}

bool isWholePdf(const QByteArray &bytes)
{
    // Whole means at least 16 bytes, "%PDF-" within the first 1024 bytes and "%%EOF" within the
    // last 1024.
    if (bytes.size() < 16)
        return false;
    if (bytes.left(1024).indexOf("%PDF-") < 0)
        return false;
    return bytes.right(1024).contains("%%EOF");
}

QCoro::Task<Result<integrator::InvoiceInfoResult>> fetchIncomingRendering(TicketCache cache, QString uid,
                                                                          Rendering rendering)
{
    const auto ask = [uid, rendering](const integrator::IntegrationClient &client, const QString &ticket) {
        // Xml leaves the switch and falls through to GetInvoiceXML after it.
        switch (rendering) {
        case Rendering::Html:
            return client.GetInvoiceHTML(ticket, uid, integrator::Direction::Incoming);
        case Rendering::Pdf:
            return client.GetInvoicePDF(ticket, uid);
        case Rendering::Xml:
            break;
        }
        return client.GetInvoiceXML(ticket, uid);
    };
    co_return co_await cache.run(ask);
}

QCoro::Task<Result<QString>> incomingPdf(TicketCache cache, QString uid, IncomingOptions options)
{
    if (!isValidUid(uid))
        co_return makeError(ErrorKind::Input, u"Satırdaki fatura kimliği (UUID) geçersiz: \"%1\""_s.arg(uid));
    auto answer = co_await fetchIncomingRendering(cache, uid, Rendering::Pdf);
    if (!answer)
        co_return answer.error();
    const QString notShown = u"Fatura görüntülenemedi."_s;
    if (!answer->successful()) {
        const QString said = answer->ServiceResultDescription;
        co_return makeError(ErrorKind::Service, said.isEmpty() ? notShown : notShown + u' ' + said, said,
                            answer->ErrorCode);
    }
    if (answer->ReturnValue.isEmpty())
        co_return makeError(ErrorKind::Service, notShown + u" Entegratör boş belge gönderdi."_s);
    if (!answer->UUID.isEmpty() && answer->UUID.compare(uid, Qt::CaseInsensitive) != 0)
        co_return makeError(ErrorKind::Service,
                            notShown + u" Entegratör başka bir belge gönderdi (%1)."_s.arg(answer->UUID));
    // The answer is checked in order: success, non-empty, same UUID, whole PDF. The first failing
    // check gives its error.
    if (!isWholePdf(answer->ReturnValue))
        co_return makeError(ErrorKind::Service, notShown + u" Entegratörden gelen PDF eksik ya da bozuk."_s);

    if (Status made = ensureFolder(options.tempFolder); !made)
        co_return made.error();
    // A valid UUID is a plain name, so it can be used directly as the file name in the temp
    // folder.
    const QString path = joinPath(options.tempFolder, uid + u".pdf"_s);
    QFile existing(path);
    // A whole file already there is reused as it is; a missing or partial one is replaced through
    // writeFileAtomically.
    if (existing.open(QIODevice::ReadOnly)) {
        const bool whole = isWholePdf(existing.readAll());
        existing.close();
        if (whole)
            co_return path; // the first whole download is what every later view shows
    }
    if (Status written = writeFileAtomically(path, answer->ReturnValue); !written)
        co_return written.error();
    co_return path;
}

} // namespace efatura
