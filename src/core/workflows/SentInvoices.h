#pragma once

#include "ListValues.h"
#include "RangeListing.h"
#include "common/Result.h"
#include "data/MemTable.h"
#include "data/ParameterRecord.h"
#include "integrator/IntegrationTypes.h"
#include "integrator/Ticket.h"

#include <QCoroTask>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The documents the firm has sent, as the integrator lists them ("Gönderilen Faturalar"), and their row
// actions: show as HTML, save the PDF, mail it to the customer, cancel. The window, the viewer and the
// command line drive these; none of them holds the logic.
//
// The ticket is the caller's TicketCache: the working window keeps one for its life, the viewer its own;
// an expired ticket is renewed once by the cache.
namespace efatura {

// ---- The list ----

enum class SentKind { EArsiv, EFatura };

// The sent list `hafizagidenfaturalar` with its fields and widths, in declaration order.
MemTable makeHafizagidenfaturalar();

// The range the service is asked for: the first day at 00:00:00, the last day at 23:59:59.
QDateTime sentRangeStart(const QDate &first);
QDateTime sentRangeEnd(const QDate &last);

// The name shown for a Direction value 0 to 5 ("Incoming" ... "ETicket"); empty for any other.
QString sentDirectionName(integrator::Direction direction);

// Turns the service's entries into a new `hafizagidenfaturalar`, in the order received: Issuedate is the
// entry's issue date with the time of its Issuetime ("05.03.2024 09:07:00"; the date alone without a
// time), PaymentDueDate and Createdate likewise, the three amounts read as XML decimals whatever the
// workstation's locale (an absent amount is 0). An amount that is not a decimal is an error naming the
// document; nothing is built, so the caller keeps its previous list.
Result<MemTable> fillHafizagidenfaturalar(const QList<integrator::InvoiceInfoResult> &entries);

// "Faturaları Listele", its table a new `hafizagidenfaturalar`: e-Arşiv through
// GetEArchiveInvoicesByDate, e-Fatura through GetAvailableSentInvoicesByDate with the parameter record's
// corporate code. A range whose answer is too large is asked for in parts (RangeListing.h), `progress`
// told after each; `answerSizes` is the file of earlier listings' answer sizes (AnswerSizes::defaultPath()),
// empty for none. Errors: no ticket, transport and faults, an unreadable answer, a single day too large;
// the caller's list stays as it was in every case but success.
QCoro::Task<Result<InvoiceListing>> listSent(integrator::TicketCache cache, SentKind kind, QDate start,
                                             QDate end,
                                             std::function<void(const RangeProgress &)> progress = {},
                                             QString answerSizes = QString());

// ---- One document of the list ----

// What the row actions take from the current row.
struct SentDocument {
    QString UUID;
    QString InvoiceId;
    QString Profileid;
    QString Partyname;
    QString SenderPostBoxName;
    double ChargeTotalAmount = 0;
    double TaxTotalAmount = 0;

    // Exactly "EARSIVFATURA" marks an e-Arşiv document; anything else is an e-Fatura.
    bool isEArsiv() const { return Profileid == QStringLiteral("EARSIVFATURA"); }
    static SentDocument fromRow(const MemTable &hafizagidenfaturalar, int row);
};

struct SentOptions {
    QString programFolder; // `kayityol`: the document folders are made below it
    int viewWaitMs = 3000; // after the HTML is fetched
    int pdfWaitMs = 4000;  // after the "Pdf" row command's fetch
    int mailTimeoutMs = 60000;
    QString mailCaFile;
    QString connectionName;     // the company database connection; empty: `Baglanti`
    ParameterRecord parameters; // the firm's name and addresses, the mail account

    // From DataModule1's settings, program folder and parameter record.
    static SentOptions fromSettings();
};

// The document folder of a kind: "EFATURA/ZELMAR/GIDEN/<leaf>" or "EARSIV/ZELMAR/GIDEN/<leaf>" below the
// program folder, made one level at a time. Each level that cannot be made adds its message
// ("EFATURA Klasörü Oluşturulamadı.", "ZELMAR ...", "GIDEN ...", "HTML ..." / "PDF ...") and the next
// level is still tried.
struct DocumentFolder {
    QString path;
    QStringList failures;
};
DocumentFolder ensureDocumentFolder(const QString &programFolder, bool earsiv, const QString &leaf);

// ---- Renderings ----

// A sent document's rendering, asked for the one way every action asks: HTML with the direction Outgoing
// for an e-Fatura (the box a sent document is in; the service looks nowhere else) and EArchive for an e-Arşiv
// document, told apart by Profileid; PDF and XML through GetInvoicePDF / GetInvoiceXML for a document with a
// sender post-box (an e-Fatura) and GetEArchiveInvoice by UUID otherwise. The answer as it came.
QCoro::Task<Result<integrator::InvoiceInfoResult>>
fetchSentRendering(integrator::TicketCache cache, SentDocument document, Rendering rendering);

// ---- Show ----

struct ShownDocument {
    QString path;     // the HTML file
    QString fileName; // "Dosya Adı": <UUID>.html
    QString sizeText; // "Dosya Boyutu"
    QStringList folderFailures;
};

// "Görüntüle": GetInvoiceHTML with the direction Outgoing for an e-Fatura and EArchive for an e-Arşiv
// document, the view wait, then the HTML written whole to the kind's HTML folder as <UUID>.html. An error
// answer or an empty one is an error carrying the service's words, and nothing is written.
QCoro::Task<Result<ShownDocument>> showSentDocument(integrator::TicketCache cache, SentDocument document,
                                                    SentOptions options);

// ---- Look-ups in the company database ----

// The queue row of a document sent by this program. The UUID the integrator knows is stored in
// fatura_ust.GIB_UUID; its E_ID leads to the e_fatura row. A row whose E_ID is the UUID itself is found
// too (documents whose key was their UUID).
struct SentRecord {
    QString EMAIL;
    QString FATURA_TIPI;
    QString G_ETT;
    QString E_ID;
    QDate GONDERIM_TARIH; // the day it was sent; invalid when not recorded
};
// Nothing (an empty optional) when no row belongs to the UUID.
Result<std::optional<SentRecord>> findSentRecord(const QString &uuid, const QSqlDatabase &db);

// The document as this program sent it, from its header (fatura_ust by GIB_UUID), for callers without
// the integrator's list (the command line): the number LOGO_EVRAKNO, the kind by E_FATFLAG ("0"
// e-Arşiv, else e-Fatura, whose post-box is marked as present), the customer's name and the totals.
// Nothing when no header carries the UUID.
Result<std::optional<SentDocument>> findSentDocument(const QString &uuid, const QSqlDatabase &db);

// The days whose sent list shows the document: the day before its recorded send day to the day after (the
// integrator may date it across midnight); without a recorded send day the last 30 days up to `today`.
struct SentDays {
    QDate from;
    QDate to;
    bool recorded = false; // from the queue row's GONDERIM_TARIH
};
Result<SentDays> sentListDays(const QString &uuid, const QSqlDatabase &db, const QDate &today);

// The document's row of the integrator's sent list of `kind` for those days, as the list page shows it:
// the command line's way to the row actions without a list on screen. Nothing when the list has no
// such UUID; the list's refusal is an error with the service's words.
QCoro::Task<Result<std::optional<SentDocument>>> findInSentList(integrator::TicketCache cache, SentKind kind,
                                                                QString uuid, SentDays days);

// The customer's address for the mail: e-Arşiv fatura_ust.F_EPOSTA by GIB_UUID, e-Fatura e_fatura.EMAIL
// through findSentRecord. Empty when there is no row or no address.
Result<QString> findMailRecipient(const SentDocument &document, const QSqlDatabase &db);

// ---- Cancel ----

struct CancelOutcome {
    bool cancelled = false;
    bool cancelledEarlier = false; // the service said it was cancelled already
    QString description;           // the service's ServiceResultDescription
    int errorCode = 0;
};

// A refusal of a cancel that says the document is cancelled already.
bool saysAlreadyCancelled(const QString &description);

// The cancel request's TotalAmount: an XML decimal with a point and two decimals ("1234.50").
QString cancelAmountText(double amount);

// "İptal Et" / "EVET": an e-Fatura through CancelInvoice with the G_ETT of its queue row (an error, and no
// call, when the row or its identifier is missing); an e-Arşiv document through CancelEArchiveInvoice with
// the UUID, Type "UUID", the list's tax total as TotalAmount and the current time as CancelDate. A
// negative tax total is refused before anything is asked.
QCoro::Task<Result<CancelOutcome>> cancelSent(integrator::TicketCache cache, SentDocument document,
                                              SentOptions options);

// ---- PDF ----

// "Pdf": GetInvoicePDF for a row with a sender post-box (an e-Fatura), GetEArchiveInvoice by UUID as PDF
// otherwise; the PDF wait; then the PDF written whole as <folder>/<InvoiceId>.pdf (the name made safe, so
// it stays in the folder), replacing an older one. An error answer, an empty one or one that is not a
// whole PDF is an error carrying the service's words, and nothing is written. Returns the file's path.
QCoro::Task<Result<QString>> saveSentPdf(integrator::TicketCache cache, SentDocument document, QString folder,
                                         SentOptions options);

// ---- Mail ----

struct MailOutcome {
    bool sent = false;
    QString recipient;
    QString description; // the service's words when the integrator refused an e-Arşiv mail
    QString pdfyol;      // e-Fatura: the PDF that went as the attachment
    QString dosyaadi;    // e-Fatura: the attachment's name, <UUID>.pdf
    QString htmlPath;    // e-Arşiv: the HTML rendering kept beside the PDFs
    QStringList folderFailures;
};

// The mail's subject and text for an e-Fatura PDF, naming the document number.
QString invoiceMailSubject(const SentDocument &document, const QString &firmName);
QString invoiceMailBody(const SentDocument &document, const QString &firmName);

// "Mail Gönder" / "EVET", to `recipient` (findMailRecipient; an empty address is refused before anything
// is asked of the integrator):
// - e-Arşiv: the HTML rendering kept as <UUID>.html in the e-Arşiv PDF folder, then SendInvoiceAsEmail
//   from the parameter record's E_FIRMAMAIL; the integrator mails it. Its refusal gives sent = false.
// - e-Fatura: GetInvoicePDF written whole as <UUID>.pdf in the e-Fatura PDF folder, then mailed over
//   SMTP with the parameter record's mail account (EPOSTA, PAROLA, SMTP_HOST, SMTP_PORT, MAIL_SSL), the
//   PDF attached as <UUID>.pdf. A refusal of the mail server is an Error with its words.
// The parameter record is read afresh from the database for the mail, so a corrected account counts at
// once; the one in `options` stands in when the database cannot give it.
QCoro::Task<Result<MailOutcome>> mailSent(integrator::TicketCache cache, SentDocument document,
                                          QString recipient, SentOptions options);

} // namespace efatura
