/*
 * Serves the sent-invoices page: it fills the in-memory sent list from the integrator's answers,
 * asking the e-Arşiv or the e-Fatura sent list once per span that listByRanges cuts from a date
 * range. A single document is a SentDocument, made from a list row or from its fatura_ust header.
 * It can be shown as HTML, saved as PDF, cancelled or mailed, each through TicketCache::run, with
 * files written under the program folder's EARSIV or EFATURA/ZELMAR/GIDEN tree. Database look-ups
 * link a document's UUID to its e_fatura queue record, which supplies the send date, the G_ETT
 * used to cancel and the mail address. They also decide which days of the sent list to search for
 * it.
 */
#include "SentInvoices.h"

#include "IncomingInvoices.h"
#include "ListValues.h"
#include "common/Clock.h"
#include "common/Files.h"
#include "common/Routines.h"
#include "common/TurkishFormat.h"
#include "common/Wait.h"
#include "data/DataModule1.h"
#include "data/Database.h"
#include "mail/SmtpMailer.h"

#include <QCoroTimer>
#include <QDir>
#include <QFileInfo>

#include <chrono>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

using integrator::Direction;
using integrator::IntegrationClient;
using integrator::InvoiceInfoResult;
using integrator::TicketCache;

// ---- The list ----

MemTable makeHafizagidenfaturalar()
{
    // fillHafizagidenfaturalar looks each of these columns up by name, and SentDocument::fromRow
    // reads several of them by name too, so renaming a column here means renaming it in both
    // places.
    return MemTable({
        {u"UUID"_s, FieldType::Text, 50},
        {u"InvoiceId"_s, FieldType::Text, 30},
        {u"StatusCode"_s, FieldType::Integer, 0},
        {u"StatusDescription"_s, FieldType::Text, 500},
        {u"Invoicetypecode"_s, FieldType::Text, 50},
        {u"Sendertaxid"_s, FieldType::Text, 25},
        {u"Receivertaxid"_s, FieldType::Text, 30},
        {u"Profileid"_s, FieldType::Text, 30},
        {u"Payableamount"_s, FieldType::Text, 20},
        {u"Partyname"_s, FieldType::Text, 500},
        {u"ErrorCode"_s, FieldType::Integer, 0},
        {u"ReceiverPostBoxName"_s, FieldType::Text, 61},
        {u"SenderPostBoxName"_s, FieldType::Text, 50},
        {u"DocumentCurrency"_s, FieldType::Text, 15},
        {u"OrderReferenceNo"_s, FieldType::Text, 50},
        {u"SendingType"_s, FieldType::Integer, 0},
        {u"PaymentMeans"_s, FieldType::Integer, 0},
        {u"Issuedate"_s, FieldType::Text, 30},
        {u"PaymentDueDate"_s, FieldType::Text, 30},
        {u"Createdate"_s, FieldType::Text, 30},
        {u"Issuetime"_s, FieldType::Text, 30},
        {u"Direction"_s, FieldType::Text, 30},
        {u"ChargeTotalAmount"_s, FieldType::Real, 0},
        {u"TaxTotalAmount"_s, FieldType::Real, 0},
        {u"AllowanceTotalAmount"_s, FieldType::Real, 0},
    });
}

// Together with sentRangeEnd this makes the inclusive span sent to the service. A span whose first
// and last day are the same covers that whole day, from 00:00:00 to 23:59:59.
QDateTime sentRangeStart(const QDate &first)
{
    return QDateTime(first, QTime(0, 0, 0));
}

QDateTime sentRangeEnd(const QDate &last)
{
    return QDateTime(last, QTime(23, 59, 59));
}

// Only these six directions are named through integrator::toString; any other Direction value
// leaves the row's Direction column empty.
QString sentDirectionName(Direction direction)
{
    switch (direction) {
    case Direction::Incoming:
    case Direction::Outgoing:
    case Direction::AllDirection:
    case Direction::EArchive:
    case Direction::EDefter:
    case Direction::ETicket:
        return integrator::toString(direction);
    default:
        return {};
    }
}

// Appends one row per entry, in the entries' order. The first amount that listAmount cannot read
// fails the whole fill and returns its error, so a single bad entry yields no list at all rather
// than a partial one.
Result<MemTable> fillHafizagidenfaturalar(const QList<InvoiceInfoResult> &entries)
{
    MemTable t = makeHafizagidenfaturalar();
    t.reserve(int(entries.size()));
    // Column indexes are looked up once, before the loop, and then reused for every row.
    const auto field = [&t](const QString &name) { return t.fieldIndex(name); };
    const int fUuid = field(u"UUID"_s), fId = field(u"InvoiceId"_s), fStatusCode = field(u"StatusCode"_s),
              fStatus = field(u"StatusDescription"_s), fType = field(u"Invoicetypecode"_s),
              fReceiver = field(u"Receivertaxid"_s), fProfile = field(u"Profileid"_s),
              fPayable = field(u"Payableamount"_s), fParty = field(u"Partyname"_s),
              fError = field(u"ErrorCode"_s), fReceiverBox = field(u"ReceiverPostBoxName"_s),
              fSenderBox = field(u"SenderPostBoxName"_s), fCurrency = field(u"DocumentCurrency"_s),
              fOrder = field(u"OrderReferenceNo"_s), fSending = field(u"SendingType"_s),
              fMeans = field(u"PaymentMeans"_s), fIssue = field(u"Issuedate"_s),
              fDue = field(u"PaymentDueDate"_s), fCreate = field(u"Createdate"_s),
              fDirection = field(u"Direction"_s), fCharge = field(u"ChargeTotalAmount"_s),
              fTax = field(u"TaxTotalAmount"_s), fAllowance = field(u"AllowanceTotalAmount"_s);

    for (const InvoiceInfoResult &e : entries) {
        const struct {
            int field;
            const QString &text;
            const char *name;
        } amounts[] = {{fAllowance, e.AllowanceTotalAmount, "AllowanceTotalAmount"},
                       // "Fatura Tutarı" is what the invoice asks to be paid. The documents this
                       // program wrote before carried the grand total as their charges too; charges
                       // are 0 now, so the column reads the payable amount for old and new alike.
                       {fCharge, e.Payableamount, "Payableamount"},
                       {fTax, e.TaxTotalAmount, "TaxTotalAmount"}};
        // All three amounts are parsed before t.append(), so an unreadable amount returns before a
        // row for that entry exists.
        double values[3] = {0, 0, 0};
        for (int i = 0; i < 3; ++i) {
            const Result<double> v = listAmount(e, amounts[i].text, amounts[i].name, u"Gönderilen"_s);
            if (!v)
                return v.error();
            values[i] = *v;
        }
        const int r = t.append();
        t.set(r, fUuid, e.UUID);
        t.set(r, fId, e.InvoiceId);
        t.set(r, fStatusCode, e.StatusCode);
        t.set(r, fStatus, e.StatusDescription);
        t.set(r, fType, e.Invoicetypecode);
        t.set(r, fReceiver, e.Receivertaxid);
        t.set(r, fProfile, e.Profileid);
        // The payable amount goes in twice: as text here, and as a number in ChargeTotalAmount
        // through the amounts table above.
        t.set(r, fPayable, e.Payableamount);
        t.set(r, fParty, e.Partyname);
        t.set(r, fError, e.ErrorCode);
        t.set(r, fReceiverBox, e.ReceiverPostBoxName);
        t.set(r, fSenderBox, e.SenderPostBoxName);
        t.set(r, fCurrency, e.DocumentCurrency);
        t.set(r, fOrder, e.OrderReferenceNo);
        t.set(r, fSending, e.SendingType);
        t.set(r, fMeans, e.PaymentMeans);
        // Only the issue date has its own time field. The due and create values are passed as both
        // the date and the time argument of listDateTime.
        t.set(r, fIssue, listDateTime(e.Issuedate, e.Issuetime));
        t.set(r, fDue, listDateTime(e.PaymentDueDate, e.PaymentDueDate));
        t.set(r, fCreate, listDateTime(e.Createdate, e.Createdate));
        t.set(r, fDirection, sentDirectionName(e.Direction));
        for (int i = 0; i < 3; ++i)
            t.set(r, amounts[i].field, values[i]);
    }
    return t;
}

namespace {

// Asks the service about one span. The e-Arşiv kind uses GetEArchiveInvoicesByDate; every other
// kind uses the e-Fatura sent list, which also needs the corporate code from the cache's
// credentials. The lambda captures by reference, which holds because it is awaited through
// cache.run while from, to and corporateCode still live in this coroutine frame.
QCoro::Task<Result<InvoiceListing>> listSentDays(TicketCache cache, SentKind kind, QDate first, QDate last)
{
    const QDateTime from = sentRangeStart(first);
    const QDateTime to = sentRangeEnd(last);
    const QString corporateCode = cache.credentials().CorporateCode;
    const auto call = [&](const IntegrationClient &client, const QString &ticket) {
        return kind == SentKind::EArsiv
                   ? client.GetEArchiveInvoicesByDate(ticket, from, to)
                   : client.GetAvailableSentInvoicesByDate(ticket, corporateCode, from, to);
    };
    auto answer = co_await cache.run(call);
    if (!answer)
        co_return answer.error();
    // toListing turns the service's answer into an InvoiceListing, using fillHafizagidenfaturalar
    // to build the table.
    co_return toListing(answer.value(), fillHafizagidenfaturalar);
}

} // namespace

// Cuts start..end into spans and awaits listSentDays for each through listByRanges. The options
// name UUID as the rows' key field, take the answer-size cap from the client's configuration, and
// pick remembered answer sizes under a separate name for each kind.
QCoro::Task<Result<InvoiceListing>> listSent(TicketCache cache, SentKind kind, QDate start, QDate end,
                                             std::function<void(const RangeProgress &)> progress,
                                             QString answerSizes)
{
    RangeListingOptions options;
    options.keyField = u"UUID"_s;
    options.listName = u"gönderilen"_s;
    options.maxAnswerBytes = cache.client().config().maxAnswerBytes;
    options.progress = std::move(progress);
    options.sizes =
        answerSizesFor(cache, answerSizes, kind == SentKind::EArsiv ? u"giden-earsiv"_s : u"giden-efatura"_s);
    // The ask captures cache and kind by value, so each span's coroutine keeps its own copies
    // after listSent's locals are gone.
    const RangeAsk ask = [cache, kind](QDate first, QDate last) {
        return listSentDays(cache, kind, first, last);
    };
    co_return co_await listByRanges(start, end, ask, std::move(options));
}

// ---- One document ----

SentDocument SentDocument::fromRow(const MemTable &t, int row)
{
    // UUID and InvoiceId are trimmed because they are later compared with other UUIDs and used in
    // file names and messages; the other fields are taken as they stand.
    SentDocument d;
    d.UUID = t.text(row, u"UUID"_s).trimmed();
    d.InvoiceId = t.text(row, u"InvoiceId"_s).trimmed();
    d.Profileid = t.text(row, u"Profileid"_s);
    d.Partyname = t.text(row, u"Partyname"_s);
    d.SenderPostBoxName = t.text(row, u"SenderPostBoxName"_s);
    d.ChargeTotalAmount = t.real(row, u"ChargeTotalAmount"_s);
    d.TaxTotalAmount = t.real(row, u"TaxTotalAmount"_s);
    return d;
}

// Takes the waits, mail settings and parameter record from the DataModule1 singleton. The mail
// timeout is converted from seconds to milliseconds, for example 30 s becomes 30000.
// connectionName is not set here.
SentOptions SentOptions::fromSettings()
{
    const DataModule1 &dm = DataModule1::instance();
    SentOptions o;
    o.programFolder = dm.programPath(QString());
    o.viewWaitMs = dm.settings.waits.viewMs;
    o.pdfWaitMs = dm.settings.waits.pdfMs;
    o.mailTimeoutMs = dm.settings.mail.timeoutS * 1000;
    o.mailCaFile = dm.settings.mail.caFile;
    o.parameters = dm.sqlbilgiler;
    return o;
}

// Walks programFolder/EARSIV or EFATURA/ZELMAR/GIDEN/leaf one level at a time, creating each level
// that is not yet a directory. A level that cannot be made adds a message and the walk goes on, so
// path always holds the full path even when it does not exist; writeInto checks it before writing.
// Example: earsiv true with leaf "PDF" ends in …/EARSIV/ZELMAR/GIDEN/PDF.
DocumentFolder ensureDocumentFolder(const QString &programFolder, bool earsiv, const QString &leaf)
{
    const QString top = earsiv ? u"EARSIV"_s : u"EFATURA"_s;
    DocumentFolder result;
    QString path = QDir::cleanPath(programFolder);
    // The program folder itself may be one the settings name and nobody has made yet.
    (void)ensureFolder(path);
    for (const QString &level : {top, u"ZELMAR"_s, u"GIDEN"_s, leaf}) {
        const QString next = joinPath(path, level);
        // mkdir creates only the single level under path, so each missing level is tried, and
        // reported, on its own.
        if (!QFileInfo(next).isDir() && !QDir(path).mkdir(level))
            result.failures.append(u"%1 Klasörü Oluşturulamadı."_s.arg(level));
        path = next;
    }
    result.path = path;
    return result;
}

namespace {

// An empty connection name means the program's main connection. Otherwise the named connection is
// taken with open set to false, so QSqlDatabase::database does not try to open it.
QSqlDatabase connectionOf(const SentOptions &o)
{
    return o.connectionName.isEmpty() ? Database::Baglanti()
                                      : QSqlDatabase::database(o.connectionName, false);
}

// Every public action below calls this first, so a UUID that isValidUid rejects never reaches the
// service; the message quotes the UUID as it was.
Status checkUuid(const SentDocument &d)
{
    if (!isValidUid(d.UUID))
        return makeError(ErrorKind::Input, u"Satırdaki fatura kimliği (ETTN) geçersiz: \"%1\""_s.arg(d.UUID));
    return {};
}

// The service's answer as a file's content: an error answer, an empty one or one for another document
// is an error with the service's words. `what` opens the message ("Fatura görüntülenemedi.").
Status checkContent(const InvoiceInfoResult &answer, const QString &uuid, const QString &what)
{
    // The service's description is added to the message when there is one, and is also passed on,
    // with the ErrorCode, as separate values of the error.
    if (!answer.successful()) {
        const QString said = answer.ServiceResultDescription;
        return makeError(ErrorKind::Service, said.isEmpty() ? what : what + u' ' + said, said,
                         answer.ErrorCode);
    }
    if (answer.ReturnValue.isEmpty())
        return makeError(ErrorKind::Service, what + u" Entegratör boş belge gönderdi."_s);
    // An answer that names no UUID is accepted; one that names a different UUID, compared without
    // regard to case, is refused.
    if (!answer.UUID.isEmpty() && answer.UUID.compare(uuid, Qt::CaseInsensitive) != 0)
        return makeError(ErrorKind::Service,
                         what + u" Entegratör başka bir belge gönderdi (%1)."_s.arg(answer.UUID));
    return {};
}

// ensureDocumentFolder does not fail when a level cannot be made, so the folder's existence is
// checked here before the atomic write.
Status writeInto(const DocumentFolder &folder, const QString &fileName, const QByteArray &bytes)
{
    if (!QFileInfo(folder.path).isDir())
        return makeError(ErrorKind::File, u"Klasör oluşturulamadığı için dosya yazılamadı: %1"_s.arg(
                                              QDir::toNativeSeparators(joinPath(folder.path, fileName))));
    return writeFileAtomically(joinPath(folder.path, fileName), bytes);
}

} // namespace

// ---- Renderings ----

QCoro::Task<Result<InvoiceInfoResult>> fetchSentRendering(TicketCache cache, SentDocument document,
                                                          Rendering rendering)
{
    // HTML is asked for by direction, chosen by isEArsiv. PDF and XML are chosen by whether a
    // sender post-box is present, which is why findSentDocument gives an e-Fatura document a
    // placeholder post-box name.
    const QString uuid = document.UUID;
    if (rendering == Rendering::Html) {
        // A sent e-Fatura is an outgoing document: the service looks for it only in that direction.
        const Direction direction = document.isEArsiv() ? Direction::EArchive : Direction::Outgoing;
        const auto ask = [uuid, direction](const IntegrationClient &client, const QString &ticket) {
            return client.GetInvoiceHTML(ticket, uuid, direction);
        };
        co_return co_await cache.run(ask);
    }
    // The list gives an e-Arşiv document no sender post-box.
    const bool efatura = !document.SenderPostBoxName.trimmed().isEmpty();
    // Any rendering other than Pdf reaching this point is asked for as XML.
    const bool pdf = rendering == Rendering::Pdf;
    const auto ask = [uuid, efatura, pdf](const IntegrationClient &client, const QString &ticket) {
        if (!efatura)
            return client.GetEArchiveInvoice(ticket, uuid, u"UUID"_s, pdf ? u"PDF"_s : u"XML"_s);
        return pdf ? client.GetInvoicePDF(ticket, uuid) : client.GetInvoiceXML(ticket, uuid);
    };
    co_return co_await cache.run(ask);
}

// ---- Show ----

QCoro::Task<Result<ShownDocument>> showSentDocument(TicketCache cache, SentDocument document,
                                                    SentOptions options)
{
    // Steps in order: check the UUID, prepare the HTML folder, fetch, wait viewWaitMs, check the
    // content, write. The wait runs even when the service answered with an error, before
    // checkContent reports it.
    if (Status ok = checkUuid(document); !ok)
        co_return ok.error();
    const bool earsiv = document.isEArsiv();
    ShownDocument shown;
    const DocumentFolder folder = ensureDocumentFolder(options.programFolder, earsiv, u"HTML"_s);
    shown.folderFailures = folder.failures;

    const QString uuid = document.UUID;
    auto answer = co_await fetchSentRendering(cache, document, Rendering::Html);
    if (!answer)
        co_return answer.error();
    co_await waitMs(options.viewWaitMs);
    if (Status ok = checkContent(answer.value(), uuid, u"Fatura görüntülenemedi."_s); !ok)
        co_return ok.error();

    // The file is named by UUID alone, so showing the same document again writes the same file
    // name.
    shown.fileName = uuid + u".html"_s;
    if (Status written = writeInto(folder, shown.fileName, answer->ReturnValue); !written)
        co_return written.error();
    shown.path = joinPath(folder.path, shown.fileName);
    shown.sizeText = dosyaboyutu(shown.path, turkishLocale());
    co_return shown;
}

// ---- Look-ups ----

Result<std::optional<SentRecord>> findSentRecord(const QString &uuid, const QSqlDatabase &db)
{
    // Reads the columns by position, so both SELECTs below must keep the order EMAIL, FATURA_TIPI,
    // G_ETT, E_ID, GONDERIM_TARIH.
    const auto read = [](QSqlQuery &q) {
        SentRecord r;
        r.EMAIL = q.value(0).toString();
        r.FATURA_TIPI = q.value(1).toString();
        r.G_ETT = q.value(2).toString();
        r.E_ID = q.value(3).toString();
        r.GONDERIM_TARIH = q.value(4).toDate();
        return r;
    };
    // A blank UUID gives "no record" without running any query.
    if (uuid.trimmed().isEmpty())
        return std::optional<SentRecord>();
    // The UUID of a document this program sent is kept in its header, which shares E_ID with the queue row.
    auto viaHeader =
        runSql(u"SELECT e.EMAIL, e.FATURA_TIPI, e.G_ETT, e.E_ID, e.GONDERIM_TARIH FROM fatura_ust u "
               u"JOIN e_fatura e ON e.E_ID = u.E_ID WHERE u.GIB_UUID = :uuid "
               u"ORDER BY e.SN LIMIT 1"_s,
               {{u":uuid"_s, uuid}}, db);
    if (!viaHeader)
        return viaHeader.error();
    if (viaHeader->next())
        return std::optional<SentRecord>(read(viaHeader.value()));
    // Fallback when no header carries the UUID: a queue row whose E_ID itself equals the UUID. In
    // both queries, the row with the lowest SN wins when several match.
    auto direct =
        runSql(u"SELECT EMAIL, FATURA_TIPI, G_ETT, E_ID, GONDERIM_TARIH FROM e_fatura WHERE E_ID = :ett "
               u"ORDER BY SN LIMIT 1"_s,
               {{u":ett"_s, uuid}}, db);
    if (!direct)
        return direct.error();
    if (direct->next())
        return std::optional<SentRecord>(read(direct.value()));
    return std::optional<SentRecord>();
}

Result<std::optional<SentDocument>> findSentDocument(const QString &uuid, const QSqlDatabase &db)
{
    // The query runs before the blank-UUID test, so a query error is returned even for a blank
    // UUID.
    auto q =
        runSql(u"SELECT LOGO_EVRAKNO, E_FATFLAG, E_SENARYO, HESAP_ADI, GENELTOPLAM, KDVTUTAR FROM fatura_ust "
               u"WHERE GIB_UUID = :uuid LIMIT 1"_s,
               {{u":uuid"_s, uuid}}, db);
    if (!q)
        return q.error();
    if (uuid.trimmed().isEmpty() || !q->next())
        return std::optional<SentDocument>();
    SentDocument d;
    d.UUID = uuid.trimmed();
    d.InvoiceId = q->value(0).toString().trimmed();
    // E_FATFLAG "0" marks e-Arşiv. Otherwise the scenario is used, with an empty or EARSIVFATURA
    // scenario turned into TICARIFATURA. For example, flag "1" with an empty scenario gives
    // TICARIFATURA.
    const bool earsiv = q->value(1).toString().trimmed() == u"0"_s;
    const QString scenario = q->value(2).toString().trimmed();
    d.Profileid = earsiv
                      ? u"EARSIVFATURA"_s
                      : (scenario.isEmpty() || scenario == u"EARSIVFATURA"_s ? u"TICARIFATURA"_s : scenario);
    // A non-empty post-box name makes fetchSentRendering use the e-Fatura PDF and XML calls for
    // this document.
    d.SenderPostBoxName = earsiv ? QString() : u"(e-Fatura)"_s;
    d.Partyname = q->value(3).toString();
    d.ChargeTotalAmount = q->value(4).toDouble();
    d.TaxTotalAmount = q->value(5).toDouble();
    return std::optional<SentDocument>(d);
}

// When the queue record has a valid send date D, it searches D-1 to D+1, with the flag true.
// Otherwise it searches the 30 days ending on today, with the flag false.
Result<SentDays> sentListDays(const QString &uuid, const QSqlDatabase &db, const QDate &today)
{
    auto record = findSentRecord(uuid, db);
    if (!record)
        return record.error();
    if (record.value() && record.value()->GONDERIM_TARIH.isValid()) {
        const QDate sent = record.value()->GONDERIM_TARIH;
        return SentDays{sent.addDays(-1), sent.addDays(1), true};
    }
    return SentDays{today.addDays(-30), today, false};
}

QCoro::Task<Result<std::optional<SentDocument>>> findInSentList(TicketCache cache, SentKind kind,
                                                                QString uuid, SentDays days)
{
    auto listing = co_await listSent(cache, kind, days.from, days.to);
    if (!listing)
        co_return listing.error();
    // A listing the service refused becomes an error through listRefused instead of a "not found".
    if (!listing->listed)
        co_return listRefused(listing.value(), u"gönderilen"_s);
    const MemTable &list = listing->table;
    // UUIDs are trimmed and compared without regard to case; the first matching row is returned.
    for (int r = 0; r < list.rowCount(); ++r)
        if (list.text(r, u"UUID"_s).trimmed().compare(uuid.trimmed(), Qt::CaseInsensitive) == 0)
            co_return std::optional<SentDocument>(SentDocument::fromRow(list, r));
    co_return std::optional<SentDocument>();
}

// An e-Arşiv document takes its address from the header's F_EPOSTA; an e-Fatura one takes it from
// the queue record's EMAIL. When no row is found the result is an empty string, and mailSent
// refuses that.
Result<QString> findMailRecipient(const SentDocument &document, const QSqlDatabase &db)
{
    if (document.isEArsiv()) {
        auto q = runSql(u"SELECT F_EPOSTA FROM fatura_ust WHERE GIB_UUID = :GIB_UUID LIMIT 1"_s,
                        {{u":GIB_UUID"_s, document.UUID}}, db);
        if (!q)
            return q.error();
        return q->next() ? q->value(0).toString().trimmed() : QString();
    }
    auto record = findSentRecord(document.UUID, db);
    if (!record)
        return record.error();
    return record.value() ? record.value()->EMAIL.trimmed() : QString();
}

// ---- Cancel ----

bool saysAlreadyCancelled(const QString &description)
{
    // Matches descriptions that saysAlreadyDone finds with either "iptal" or "cancel".
    return saysAlreadyDone(description, {u"iptal"_s, u"cancel"_s});
}

QString cancelAmountText(double amount)
{
    // Two decimals with '.' whatever the locale, since QString::number ignores it. For example, 18
    // becomes "18.00".
    return QString::number(amount, 'f', 2);
}

QCoro::Task<Result<CancelOutcome>> cancelSent(TicketCache cache, SentDocument document, SentOptions options)
{
    if (Status ok = checkUuid(document); !ok)
        co_return ok.error();
    // A placeholder only: each branch below either returns or assigns a real answer.
    Result<InvoiceInfoResult> answer = makeError(ErrorKind::Internal, QString());
    if (document.isEArsiv()) {
        // The e-Arşiv cancel sends the document's TaxTotalAmount as its amount, and a negative
        // amount stops the request before any call.
        if (document.TaxTotalAmount < 0)
            co_return makeError(ErrorKind::Input,
                                u"İptal tutarı eksi olamaz (%1). İptal isteği gönderilmedi."_s.arg(
                                    formatAmount(document.TaxTotalAmount)));
        const QString amount = cancelAmountText(document.TaxTotalAmount);
        const QDateTime now = Clock::now();
        // The cancel date is now, with the milliseconds dropped.
        const QDateTime cancelDate(now.date(),
                                   QTime(now.time().hour(), now.time().minute(), now.time().second()));
        const QString uuid = document.UUID;
        // The lambdas capture by reference; that holds because each is awaited in the same
        // statement, while amount, cancelDate, uuid and identifier are still alive.
        answer = co_await cache.run([&](const IntegrationClient &client, const QString &ticket) {
            return client.CancelEArchiveInvoice(ticket, uuid, u"UUID"_s, amount, cancelDate);
        });
    } else {
        // An e-Fatura cancel needs the queue record's G_ETT, so a missing record or an empty G_ETT
        // ends with an input error before any call.
        auto record = findSentRecord(document.UUID, connectionOf(options));
        if (!record)
            co_return record.error();
        const QString number = document.InvoiceId.isEmpty() ? document.UUID : document.InvoiceId;
        if (!record.value())
            co_return makeError(ErrorKind::Input,
                                u"%1 numaralı fatura şirket veritabanındaki gönderilen faturalar arasında "
                                u"bulunamadı. İptal isteği gönderilmedi."_s.arg(number));
        const QString identifier = record.value()->G_ETT.trimmed();
        if (identifier.isEmpty())
            co_return makeError(ErrorKind::Input,
                                u"%1 numaralı faturanın gönderim kimliği (G_ETT) şirket veritabanında boş. "
                                u"İptal isteği gönderilmedi."_s.arg(number));
        answer = co_await cache.run([&](const IntegrationClient &client, const QString &ticket) {
            return client.CancelInvoice(ticket, identifier);
        });
    }
    // A call that failed outright goes to outcomeUnknown, with "İptal" and the invoice number, or
    // the UUID when there is no number.
    if (!answer)
        co_return outcomeUnknown(answer.error(), u"İptal"_s,
                                 document.InvoiceId.isEmpty() ? document.UUID : document.InvoiceId);
    CancelOutcome outcome;
    // A cancel whose answer was lost, repeated: the service says it is cancelled already.
    outcome.cancelledEarlier =
        !answer->successful() && saysAlreadyCancelled(answer->ServiceResultDescription);
    outcome.cancelled = answer->successful() || outcome.cancelledEarlier;
    outcome.description = answer->ServiceResultDescription;
    outcome.errorCode = answer->ErrorCode;
    co_return outcome;
}

// ---- PDF ----

QCoro::Task<Result<QString>> saveSentPdf(TicketCache cache, SentDocument document, QString folder,
                                         SentOptions options)
{
    // Order: check the UUID and folder choice, fetch, wait pdfWaitMs, check the content, check
    // that the PDF is whole, check that the folder exists, write. The file is named
    // safeFileName(InvoiceId, or the UUID when there is none).pdf.
    if (Status ok = checkUuid(document); !ok)
        co_return ok.error();
    if (folder.trimmed().isEmpty())
        co_return makeError(ErrorKind::Input, u"Lütfen Dosyanın Kayıt Edileceği Yeri Seçiniz"_s);
    const QString uuid = document.UUID;
    auto answer = co_await fetchSentRendering(cache, document, Rendering::Pdf);
    if (!answer)
        co_return answer.error();
    co_await waitMs(options.pdfWaitMs);
    const QString what = u"PDF kaydedilemedi."_s;
    if (Status ok = checkContent(answer.value(), uuid, what); !ok)
        co_return ok.error();
    if (!isWholePdf(answer->ReturnValue))
        co_return makeError(ErrorKind::Service, what + u" Entegratörden gelen PDF eksik ya da bozuk."_s);
    if (!QFileInfo(folder).isDir())
        co_return makeError(ErrorKind::File,
                            what + u" Klasör bulunamadı: %1"_s.arg(QDir::toNativeSeparators(folder)));
    const QString path =
        joinPath(folder, safeFileName(document.InvoiceId.isEmpty() ? uuid : document.InvoiceId) + u".pdf"_s);
    if (Status written = writeFileAtomically(path, answer->ReturnValue); !written)
        co_return written.error();
    co_return path;
}

// ---- Mail ----

QString invoiceMailSubject(const SentDocument &document, const QString &firmName)
{
    // The number falls back to the UUID when InvoiceId is empty, and the firm name, trimmed, is
    // appended only when it is not blank.
    const QString number = document.InvoiceId.isEmpty() ? document.UUID : document.InvoiceId;
    return firmName.trimmed().isEmpty() ? u"%1 numaralı e-Faturanız"_s.arg(number)
                                        : u"%1 numaralı e-Faturanız - %2"_s.arg(number, firmName.trimmed());
}

QString invoiceMailBody(const SentDocument &document, const QString &firmName)
{
    const QString number = document.InvoiceId.isEmpty() ? document.UUID : document.InvoiceId;
    // Without a party name, the greeting uses the generic "Sayın Yetkili".
    QString text = document.Partyname.trimmed().isEmpty()
                       ? u"Sayın Yetkili,\n\n"_s
                       : u"Sayın %1,\n\n"_s.arg(document.Partyname.trimmed());
    text += u"%1 numaralı e-Faturanız (ETTN: %2) ekteki PDF dosyasında bilgilerinize sunulmuştur.\n\n"_s.arg(
        number, document.UUID);
    text += u"Saygılarımızla,\n"_s;
    if (!firmName.trimmed().isEmpty())
        text += firmName.trimmed() + u'\n';
    return text;
}

QCoro::Task<Result<MailOutcome>> mailSent(TicketCache cache, SentDocument document, QString recipient,
                                          SentOptions options)
{
    // The address is trimmed, then refused when empty or when mail::isValidAddress rejects it,
    // before any database or service call.
    if (Status ok = checkUuid(document); !ok)
        co_return ok.error();
    MailOutcome outcome;
    outcome.recipient = recipient.trimmed();
    if (outcome.recipient.isEmpty())
        co_return makeError(ErrorKind::Input,
                            u"Müşterinin e-posta adresi kayıtlı değil. Mail gönderilmedi."_s);
    if (!mail::isValidAddress(outcome.recipient))
        co_return makeError(
            ErrorKind::Input,
            u"Müşterinin e-posta adresi geçersiz: \"%1\". Mail gönderilmedi."_s.arg(outcome.recipient));

    // The sender and the mail account as the database holds them now: a server or port fixed there (in
    // the parameters window or by anyone else) is used at once. The record the caller passed stands in
    // only when the database cannot give it.
    ParameterRecord parameters = options.parameters;
    // The freshly loaded record replaces the passed one only when the load succeeds and has a row.
    if (auto fresh = ParameterRecord::load(connectionOf(options)); fresh && fresh->hasRow())
        parameters = std::move(fresh).value();
    const QString uuid = document.UUID;
    const DocumentFolder folder = ensureDocumentFolder(options.programFolder, document.isEArsiv(), u"PDF"_s);
    outcome.folderFailures = folder.failures;

    // For e-Arşiv, a failed HTML call ends the mail with its error, but bad content or a failed
    // write only leaves htmlPath empty. The integrator is then asked to send the mail from
    // E_FIRMAMAIL, and outcome.sent reflects its answer rather than an error.
    if (document.isEArsiv()) {
        // The HTML rendering is kept for the record; the integrator mails the document itself.
        auto html = co_await fetchSentRendering(cache, document, Rendering::Html);
        if (!html)
            co_return html.error();
        if (checkContent(html.value(), uuid, QString()).ok()) {
            const QString name = uuid + u".html"_s;
            if (writeInto(folder, name, html->ReturnValue).ok())
                outcome.htmlPath = joinPath(folder.path, name);
        }
        const QString sender = parameters.text(u"E_FIRMAMAIL"_s).trimmed();
        const QString receiver = outcome.recipient;
        auto sent = co_await cache.run([&](const IntegrationClient &client, const QString &ticket) {
            return client.SendInvoiceAsEmail(ticket, sender, receiver, uuid, Direction::EArchive);
        });
        if (!sent)
            co_return sent.error();
        outcome.sent = sent->successful();
        outcome.description = sent->ServiceResultDescription;
        co_return outcome;
    }

    // The SMTP account is built before the PDF is fetched, so unusable mail settings fail without
    // any service call.
    auto account = mail::SmtpAccount::fromParameters(parameters);
    if (!account)
        co_return account.error();
    account->timeoutMs = options.mailTimeoutMs;
    account->caFile = options.mailCaFile;

    // The PDF is fetched directly with GetInvoicePDF rather than through fetchSentRendering, so
    // the post-box test does not apply here.
    auto pdf = co_await cache.run([&](const IntegrationClient &client, const QString &ticket) {
        return client.GetInvoicePDF(ticket, uuid);
    });
    if (!pdf)
        co_return pdf.error();
    const QString notSent = u"PDF alınamadığı için mail gönderilmedi."_s;
    if (Status ok = checkContent(pdf.value(), uuid, notSent); !ok)
        co_return ok.error();
    if (!isWholePdf(pdf->ReturnValue))
        co_return makeError(ErrorKind::Service, notSent + u" Entegratörden gelen PDF eksik ya da bozuk."_s);
    outcome.dosyaadi = uuid + u".pdf"_s;
    // The PDF is kept in the folder as UUID.pdf, and the attachment takes the same bytes from
    // memory.
    if (Status written = writeInto(folder, outcome.dosyaadi, pdf->ReturnValue); !written)
        co_return written.error();
    outcome.pdfyol = joinPath(folder.path, outcome.dosyaadi);

    const QString firmName = parameters.text(u"E_FIRMA_ADI"_s);
    mail::MailMessage message;
    message.fromAddress = account->address;
    message.fromName = firmName.simplified();
    message.toAddress = outcome.recipient;
    message.toName = document.Partyname.simplified();
    message.subject = invoiceMailSubject(document, firmName);
    message.body = invoiceMailBody(document, firmName);
    message.attachments.append({outcome.dosyaadi, u"application/pdf"_s, pdf->ReturnValue});
    if (Status sent = co_await mail::sendMail(account.value(), message); !sent)
        co_return sent.error();
    // sent becomes true only once sendMail has returned without error.
    outcome.sent = true;
    co_return outcome;
}

} // namespace efatura
