/*
 * Archives the sent e-Fatura and e-Arşiv documents and the accepted incoming documents of a date
 * range. listArchiveDocuments lists both sent lists and, when the company database holds accepted
 * UIDs, the incoming list filtered to them. archiveDocuments and archiveRange run up to
 * maxInFlight workers sharing one RunState; each worker takes the next document, reuses or fetches
 * its XML and PDF, and keeps them through ArchiveStore. A per-document problem is recorded as a
 * failure, while one that carries an Error stops every worker. archiveRange alone writes the
 * completion mark, and only when the report is complete.
 */
#include "ArchiveRun.h"

#include "IncomingInvoices.h"
#include "SentInvoices.h"
#include "common/Clock.h"
#include "common/Files.h"
#include "data/DataModule1.h"
#include "data/Database.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <vector>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

using integrator::IntegrationClient;
using integrator::InvoiceInfoResult;
using integrator::TicketCache;

// connectionName stays empty, so the default database connection is used.
ArchiveOptions ArchiveOptions::fromSettings(const Settings &settings)
{
    ArchiveOptions o;
    o.folder = settings.archiveFolder();
    o.oldIncomingFolder = settings.incomingArchiveFolder();
    o.maxInFlight = settings.integrator.maxInFlight;
    return o;
}

ArchiveOptions ArchiveOptions::fromSettings()
{
    return fromSettings(DataModule1::instance().settings);
}

// The counts come first; stop, failures and cancellation are appended only when they occurred.
QString ArchiveReport::summary() const
{
    QString text = u"%1 belge: %2 arşivlendi, %3 zaten arşivdeydi (%4 dosya yazıldı)"_s.arg(documents)
                       .arg(archived)
                       .arg(alreadyArchived)
                       .arg(filesKept);
    if (!failures.isEmpty())
        text += u"; %1 belge arşivlenemedi"_s.arg(failures.size());
    if (stopped)
        text += u"; arşivleme durdu: "_s + stopped->fullText();
    if (cancelled)
        text += u"; arşivleme iptal edildi"_s;
    return text;
}

std::optional<ArchiveMark> lastCompleteArchive(const QString &folder)
{
    return ArchiveStore::lastComplete(folder);
}

std::optional<ArchiveMark> lastCompleteArchive()
{
    return lastCompleteArchive(DataModule1::instance().settings.archiveFolder());
}

// ---- Reading a document's XML ----

namespace {

struct XmlDocFree {
    void operator()(xmlDoc *d) const { xmlFreeDoc(d); }
};

QString childText(xmlNode *node)
{
    // The returned content is an allocated copy, freed here after conversion.
    xmlChar *content = xmlNodeGetContent(node);
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(content)).trimmed();
    xmlFree(content);
    return text;
}

} // namespace

// Reads only the root's direct children and keeps the first UUID and the first IssueDate.
// IssueDate is cut to 10 characters, so "2024-03-05T10:00:00" parses as 2024-03-05. A missing
// element leaves its field empty or invalid; only a failed parse is an error.
Result<InvoiceXmlFacts> readInvoiceXml(const QByteArray &xml)
{
    // NONET forbids network fetches, NOERROR and NOWARNING keep libxml silent, and HUGE lifts its
    // size limits for large documents.
    std::unique_ptr<xmlDoc, XmlDocFree> doc(
        xmlReadMemory(xml.constData(), int(xml.size()), nullptr, nullptr,
                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE));
    if (!doc) {
        const xmlError *e = xmlGetLastError();
        return makeError(ErrorKind::Service, u"Entegratörden gelen XML okunamadı."_s,
                         e && e->message ? QString::fromUtf8(e->message).trimmed() : QString());
    }
    InvoiceXmlFacts facts;
    xmlNode *root = xmlDocGetRootElement(doc.get());
    for (xmlNode *n = root ? root->children : nullptr; n; n = n->next) {
        if (n->type != XML_ELEMENT_NODE)
            continue;
        const QByteArrayView name(reinterpret_cast<const char *>(n->name));
        if (name == "UUID" && facts.uuid.isEmpty())
            facts.uuid = childText(n);
        else if (name == "IssueDate" && !facts.issueDate.isValid())
            facts.issueDate = QDate::fromString(childText(n).left(10), Qt::ISODate);
    }
    return facts;
}

// ---- The lists ----

namespace {

QSqlDatabase connectionOf(const ArchiveOptions &o)
{
    // A named connection is looked up without being opened (the second argument is false).
    return o.connectionName.isEmpty() ? Database::Baglanti()
                                      : QSqlDatabase::database(o.connectionName, false);
}

void tell(const ArchiveControl &control, const ArchiveProgress &progress)
{
    if (control.progress)
        control.progress(progress);
}

Result<QSet<QString>> acceptedUids(const QSqlDatabase &db)
{
    // UIDs are trimmed and upper-cased, and the incoming list's UIDs are upper-cased the same way
    // before comparison below.
    auto q = runSql(u"SELECT GELEN_UID FROM gelen_uid"_s, {}, db);
    if (!q)
        return q.error();
    QSet<QString> uids;
    while (q->next())
        uids.insert(q->value(0).toString().trimmed().toUpper());
    return uids;
}

} // namespace

QCoro::Task<Result<QList<ArchiveDocument>>>
listArchiveDocuments(TicketCache cache, QDate from, QDate to, ArchiveOptions options, ArchiveControl control)
{
    QList<ArchiveDocument> documents;
    ArchiveProgress progress;
    const std::function<void(const RangeProgress &)> noProgress;
    const struct {
        SentKind kind;
        ArchiveKind archiveKind;
        QString step;
    } sent[] = {
        {SentKind::EFatura, ArchiveKind::GidenEfatura, u"Gönderilen e-Fatura listesi alınıyor"_s},
        {SentKind::EArsiv, ArchiveKind::GidenEarsiv, u"Gönderilen e-Arşiv listesi alınıyor"_s},
    };
    // A cancellation before a list returns the documents found so far, not an error; archiveRange
    // then sees the cancellation itself.
    for (const auto &list : sent) {
        if (control.cancelled())
            co_return documents;
        progress.step = list.step;
        tell(control, progress);
        auto listing = co_await listSent(cache, list.kind, from, to, noProgress);
        if (!listing)
            co_return listing.error();
        // An answer that did not list the range is turned into an error by listRefused, ending the
        // whole listing.
        if (!listing->listed)
            co_return listRefused(listing.value(), u"gönderilen"_s);
        const MemTable &t = listing->table;
        for (int r = 0; r < t.rowCount(); ++r)
            documents.append({list.archiveKind, t.text(r, u"UUID"_s).trimmed(),
                              t.text(r, u"InvoiceId"_s).trimmed(), listDate(t.text(r, u"Issuedate"_s))});
        progress.documents = int(documents.size());
    }

    if (control.cancelled())
        co_return documents;
    progress.step = u"Gelen fatura listesi alınıyor"_s;
    tell(control, progress);
    auto accepted = acceptedUids(connectionOf(options));
    if (!accepted)
        co_return accepted.error();
    // With no accepted UID in the database, the incoming list is not requested at all.
    if (!accepted->isEmpty()) {
        const QString noTempFolder;
        auto listing = co_await listIncoming(cache, from, to, noTempFolder, noProgress);
        if (!listing)
            co_return listing.error();
        if (!listing->listed)
            co_return listRefused(listing.value(), u"gelen"_s);
        const MemTable &t = listing->table;
        for (int r = 0; r < t.rowCount(); ++r) {
            const QString uid = t.text(r, u"UID"_s).trimmed();
            if (accepted->contains(uid.toUpper()))
                documents.append({ArchiveKind::Gelen, uid, t.text(r, u"BELGENO"_s).trimmed(),
                                  listDate(t.text(r, u"Issuedate"_s))});
        }
    }
    progress.documents = int(documents.size());
    tell(control, progress);
    co_return documents;
}

// ---- Fetching and keeping ----

namespace {

// Shared by all workers through a shared_ptr. next is the index of the next document to hand out;
// nothing is awaited between reading it and incrementing it, so no two workers take the same
// document.
struct RunState {
    TicketCache cache;
    QList<ArchiveDocument> documents;
    ArchiveOptions options;
    ArchiveControl control;
    ArchiveStore store;
    ArchiveReport report;
    ArchiveProgress progress;
    int next = 0;

    RunState(TicketCache c, QList<ArchiveDocument> d, ArchiveOptions o, ArchiveControl k)
        : cache(std::move(c)), documents(std::move(d)), options(std::move(o)), control(std::move(k)),
          store(options.folder)
    {
    }
};

// What went wrong with one document: the others go on (a refusal, an unusable answer), or the run stops
// (no answer at all, a folder that cannot be written).
struct Problem {
    // With stop set, the run ends; without it, the message is recorded as this document's failure
    // and the others go on.
    QString message;
    std::optional<Error> stop;
};

// e-Arşiv documents use GetEArchiveInvoice with the format named; all other kinds use the separate
// XML and PDF calls. cache.run supplies the ticket.
QCoro::Task<Result<InvoiceInfoResult>> fetch(TicketCache cache, ArchiveKind kind, QString uuid, bool pdf)
{
    // Named: GCC 12 destroys a temporary passed by value to a coroutine twice.
    const auto ask = [kind, uuid, pdf](const IntegrationClient &client, const QString &ticket) {
        if (kind == ArchiveKind::GidenEarsiv)
            return client.GetEArchiveInvoice(ticket, uuid, u"UUID"_s, pdf ? u"PDF"_s : u"XML"_s);
        return pdf ? client.GetInvoicePDF(ticket, uuid) : client.GetInvoiceXML(ticket, uuid);
    };
    co_return co_await cache.run(ask);
}

// The answer's bytes when they are the document asked for; else why not.
std::optional<QString> answerProblem(const InvoiceInfoResult &answer, const QString &uuid, bool pdf)
{
    const QString what = pdf ? u"PDF"_s : u"XML"_s;
    // Checked in order: service failure, empty content, a different UUID, then an incomplete PDF.
    // An answer without a UUID is accepted.
    if (!answer.successful())
        return u"Entegratör %1 vermedi: %2"_s.arg(what, answer.ServiceResultDescription.isEmpty()
                                                            ? u"Hata Kodu %1"_s.arg(answer.ErrorCode)
                                                            : answer.ServiceResultDescription);
    if (answer.ReturnValue.isEmpty())
        return u"Entegratör boş %1 gönderdi."_s.arg(what);
    if (!answer.UUID.isEmpty() && answer.UUID.trimmed().compare(uuid, Qt::CaseInsensitive) != 0)
        return u"Entegratör başka bir belge gönderdi (%1)."_s.arg(answer.UUID);
    if (pdf && !isWholePdf(answer.ReturnValue))
        return u"Entegratörden gelen PDF eksik ya da bozuk."_s;
    return std::nullopt;
}

// The XML "KABUL ET" kept in the old folder, when it is this document's.
QByteArray oldIncomingXml(const ArchiveOptions &options, const QString &uuid)
{
    // The old copy is used only when its XML's UUID equals the document's. Otherwise the result is
    // empty and the caller fetches from the integrator.
    if (options.oldIncomingFolder.isEmpty())
        return {};
    QFile file(joinPath(options.oldIncomingFolder, uuid + u".xml"_s));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    const auto facts = readInvoiceXml(bytes);
    if (!facts || facts->uuid.compare(uuid, Qt::CaseInsensitive) != 0)
        return {};
    return bytes;
}

// Every store error stops the run, since the same folder would fail for the next document too.
Problem keepProblem(const Error &error)
{
    return {error.fullText(), error};
}

QCoro::Task<std::optional<Problem>> archiveOne(RunState &s, ArchiveDocument d)
{
    // Checked before the UUID is used to build any path; the document fails, but the run goes on.
    if (!isValidUid(d.uuid))
        co_return Problem{u"Belgenin UUID'si geçersiz: \"%1\""_s.arg(d.uuid), std::nullopt};
    QString xmlPath = s.store.listedPath(d.kind, d.uuid, u"xml"_s);
    const QString pdfPath = s.store.listedPath(d.kind, d.uuid, u"pdf"_s);
    // With both files already listed, nothing is requested and the document counts as already
    // archived.
    if (!xmlPath.isEmpty() && !pdfPath.isEmpty()) {
        ++s.report.alreadyArchived;
        co_return std::nullopt;
    }

    if (xmlPath.isEmpty()) {
        // Only incoming documents try the old folder.
        QByteArray xml = d.kind == ArchiveKind::Gelen ? oldIncomingXml(s.options, d.uuid) : QByteArray();
        if (xml.isEmpty()) {
            auto answer = co_await fetch(s.cache, d.kind, d.uuid, false);
            // No answer at all stops the run, while an unusable answer fails only this document.
            if (!answer)
                co_return Problem{answer.error().fullText(), answer.error()};
            if (const auto problem = answerProblem(answer.value(), d.uuid, false))
                co_return Problem{*problem, std::nullopt};
            xml = std::move(answer->ReturnValue);
        }
        const auto facts = readInvoiceXml(xml);
        if (!facts)
            co_return Problem{facts.error().fullText(), std::nullopt};
        // An XML without a UUID is accepted; one naming another document is refused.
        if (!facts->uuid.isEmpty() && facts->uuid.compare(d.uuid, Qt::CaseInsensitive) != 0)
            co_return Problem{u"Entegratörün verdiği XML başka bir belgenin (%1)."_s.arg(facts->uuid),
                              std::nullopt};
        // The XML's own issue date decides the folder; the list's date is the fallback.
        const QDate issued = facts->issueDate.isValid() ? facts->issueDate : d.issueDate;
        if (!issued.isValid())
            co_return Problem{u"Belgenin düzenleme tarihi bilinmiyor."_s, std::nullopt};
        const QString path = archiveRelativePath(d.kind, issued, d.uuid, u"xml"_s);
        auto kept = co_await s.store.keep(path, xml);
        if (!kept)
            co_return keepProblem(kept.error());
        // Only a newly added file counts in filesKept.
        if (*kept == ArchiveStore::Kept::Added)
            ++s.report.filesKept;
        // Re-read so the PDF step below finds the path just kept.
        xmlPath = s.store.listedPath(d.kind, d.uuid, u"xml"_s);
    }

    if (pdfPath.isEmpty()) {
        // Beside its XML, in the folder of the XML's issue date.
        const QStringList parts = xmlPath.split(u'/');
        // The year and month come from the XML's listed path, so "2024/03/gelen/<uuid>.xml" gives
        // 2024-03-01. The PDF thus lands beside an XML kept in an earlier run too.
        const QDate month(parts.value(0).toInt(), parts.value(1).toInt(), 1);
        if (!month.isValid())
            co_return Problem{u"Arşiv listesindeki yol okunamadı: %1"_s.arg(xmlPath), std::nullopt};
        auto answer = co_await fetch(s.cache, d.kind, d.uuid, true);
        if (!answer)
            co_return Problem{answer.error().fullText(), answer.error()};
        if (const auto problem = answerProblem(answer.value(), d.uuid, true))
            co_return Problem{*problem, std::nullopt};
        const QString path = archiveRelativePath(d.kind, month, d.uuid, u"pdf"_s);
        auto kept = co_await s.store.keep(path, answer->ReturnValue);
        if (!kept)
            co_return keepProblem(kept.error());
        if (*kept == ArchiveStore::Kept::Added)
            ++s.report.filesKept;
    }
    // Counts documents with at least one file handled now; those with both files already listed
    // were counted above.
    ++s.report.archived;
    co_return std::nullopt;
}

// Runs until the documents run out or any worker has stopped the run. A cancellation is seen only
// between documents, so the one in progress finishes.
QCoro::Task<> worker(std::shared_ptr<RunState> s)
{
    while (s->next < s->documents.size() && !s->report.stopped) {
        if (s->control.cancelled()) {
            s->report.cancelled = true;
            co_return;
        }
        const ArchiveDocument d = s->documents.at(s->next++);
        s->progress.step = u"Arşivleniyor: %1"_s.arg(d.invoiceId.isEmpty() ? d.uuid : d.invoiceId);
        const std::optional<Problem> problem = co_await archiveOne(*s, d);
        if (problem) {
            if (problem->stop) {
                // Only the first stop is kept. The other workers see it at their next loop check.
                if (!s->report.stopped)
                    s->report.stopped = problem->stop;
                co_return;
            }
            s->report.failures.append({d, problem->message});
        }
        // done counts failed documents too. A stopping document is not counted.
        ++s->progress.done;
        s->progress.filesKept = s->report.filesKept;
        s->progress.failed = int(s->report.failures.size());
        tell(s->control, s->progress);
    }
}

// Opens the store before any worker starts. The worker count is min(maxInFlight, documents), at
// least 1: maxInFlight 4 with 2 documents gives 2 workers, and maxInFlight 0 gives 1. An empty
// list starts none.
QCoro::Task<Result<ArchiveReport>> run(std::shared_ptr<RunState> s, std::optional<ArchiveMark> mark)
{
    if (Status opened = s->store.open(); !opened)
        co_return opened.error();
    s->report.documents = int(s->documents.size());
    s->progress.documents = s->report.documents;
    const int workers = std::max(1, std::min<int>(s->options.maxInFlight, int(s->documents.size())));
    std::vector<QCoro::Task<>> running;
    for (int w = 0; w < workers && !s->documents.isEmpty(); ++w)
        running.push_back(worker(s));
    // Every worker is created before the first one is awaited.
    for (auto &t : running)
        co_await t;
    // A cancellation that comes after the last document was taken does not mark the run cancelled.
    if (s->control.cancelled() && s->next < s->documents.size())
        s->report.cancelled = true;
    // The mark is written only for a complete run that was given a mark, with the finishing time.
    // A failure to write it returns that error instead of the report.
    if (mark && s->report.complete()) {
        mark->finished = Clock::now();
        if (Status marked = co_await s->store.markComplete(*mark); !marked)
            co_return marked.error();
    }
    co_return s->report;
}

} // namespace

QCoro::Task<Result<ArchiveReport>> archiveDocuments(TicketCache cache, QList<ArchiveDocument> documents,
                                                    ArchiveOptions options, ArchiveControl control)
{
    const auto s = std::make_shared<RunState>(std::move(cache), std::move(documents), std::move(options),
                                              std::move(control));
    // Archiving a given list never marks a range complete.
    const std::optional<ArchiveMark> noMark;
    co_return co_await run(s, noMark);
}

QCoro::Task<Result<ArchiveReport>> archiveRange(TicketCache cache, QDate from, QDate to,
                                                ArchiveOptions options, ArchiveControl control)
{
    auto documents = co_await listArchiveDocuments(cache, from, to, options, control);
    if (!documents)
        co_return documents.error();
    // A cancellation during listing gives an empty cancelled report; the store is not opened and
    // no mark is written.
    if (control.cancelled()) {
        ArchiveReport report;
        report.cancelled = true;
        co_return report;
    }
    const auto s = std::make_shared<RunState>(std::move(cache), std::move(documents).value(),
                                              std::move(options), std::move(control));
    // The finishing time is left empty here and set in run just before the mark is written.
    const std::optional<ArchiveMark> mark = ArchiveMark{from, to, QDateTime()};
    co_return co_await run(s, mark);
}

} // namespace efatura
