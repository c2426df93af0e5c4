#pragma once

#include "ListValues.h"
#include "RangeListing.h"
#include "common/Result.h"
#include "data/MemTable.h"
#include "integrator/IntegrationTypes.h"
#include "integrator/Ticket.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The incoming invoices: the list of what other firms sent to this one, and the row actions view,
// accept and reject. The window and the command line both drive these; neither holds the logic.
//
// The ticket is the caller's TicketCache: the working window keeps one for its life (its `webservis`
// and `ticket`), so the first listing obtains a ticket and later ones and the row actions reuse it;
// an expired ticket is renewed once by the cache.
namespace efatura {

// ---- The list ----

// Turns the service's entries into a new `hafizagelen`, in the order received. An entry without an
// amount shows 0, one without an issue time shows the date alone, one without an issue date an empty
// "Fatura Tarihi". An amount that is not a number is an error naming the document: nothing is built,
// so the caller keeps its previous list.
Result<MemTable> fillHafizagelen(const QList<integrator::InvoiceInfoResult> &entries);

// "Faturaları Listele", its table a new `hafizagelen`: asks the service for the documents issued
// from `start` to `end`, both at 00:00:00 of their day, with the parameter record's corporate code; a
// range whose answer is too large is asked for in parts (RangeListing.h), `progress` told after each.
// `answerSizes`: the file of earlier listings' answer sizes (AnswerSizes::defaultPath()); empty: none.
// Makes sure the temporary folder exists first (a failure there does not stop the listing). Errors: no
// ticket ("Entegratör Firmadan Onay Bileti Alınamadı"), transport and faults, an unreadable answer, a
// single day too large.
QCoro::Task<Result<InvoiceListing>> listIncoming(integrator::TicketCache cache, QDate start, QDate end,
                                                 QString tempFolder,
                                                 std::function<void(const RangeProgress &)> progress = {},
                                                 QString answerSizes = QString());

// ---- The row actions ----

struct IncomingOptions {
    // The firm's archive (ArchiveStore.h): an accepted document's XML is kept there as
    // <year>/<month>/gelen/<UUID>.xml with its manifest line. Created when missing.
    QString archiveFolder;
    // Where accepted XML was kept before, as <UUID>.xml: read, never written.
    QString oldArchiveFolder;
    QString tempFolder; // viewed PDFs
    int archiveWaitMs = 5000;
    int lockWaitMs = 65000; // how long an acceptance waits while another workstation accepts the same
    int lockPollMs = 200;
    QString connectionName; // the company database connection; empty: `Baglanti`

    // From DataModule1's settings and program folder.
    static IncomingOptions fromSettings();
};

// A document's UUID as the row actions accept it: letters, digits and '-', at most 50 characters.
bool isValidUid(const QString &uid);

struct ArchiveOutcome {
    QString path;               // where the XML is (or was to be) kept; empty when no place was known
    std::optional<Error> error; // the invoice stands accepted; the XML can be fetched again from the row
    bool parsed = false;        // the written file was read back as XML
};

struct AcceptOutcome {
    enum class Kind {
        Accepted,         // the service accepted it and gelen_uid has its row
        AlreadyProcessed, // gelen_uid had the row: the service was not asked to accept
        Refused,          // the service said no; nothing recorded
    };
    Kind kind = Kind::Refused;
    // Accepted: the service said it had accepted it already (an earlier acceptance whose answer was lost).
    bool acceptedEarlier = false;
    QString description; // the service's ServiceResultDescription when refused or accepted earlier
    // After an acceptance, and after a refusal as already processed whose archived XML was missing.
    std::optional<ArchiveOutcome> archive;

    // The line for the message area, or the empty text when the action adds none.
    QString memoLine() const;
};

// "KABUL ET": once only through `gelen_uid`. The look-up, the service's AcceptInvoice and the insert run
// under a MariaDB named lock on the UUID, which on one server spares the second of two workstations its
// call. What holds everywhere (a named lock lives on one node of a cluster) is the service itself, which
// accepts a document once, and the primary key of gelen_uid: when the service answers that the document
// was accepted already (an acceptance whose answer was lost, here or elsewhere), the row is written and
// the document archived as after a normal acceptance. An accepted document's XML is then fetched and
// kept byte for byte in the archive, followed by the archive wait and a parse. A document accepted
// before that is in neither the archive nor the old folder has its XML fetched again.
QCoro::Task<Result<AcceptOutcome>> acceptIncoming(integrator::TicketCache cache, QString uid,
                                                  IncomingOptions options);

// An acceptance the service holds already (its incoming list says so: an acceptance whose answer was lost,
// here or on another workstation) recorded the way acceptIncoming records one, without asking the service
// to accept: under the document's lock the gelen_uid row is written when missing (kind Accepted,
// acceptedEarlier) or found (AlreadyProcessed), then the XML is kept in the archive unless it is kept
// already.
QCoro::Task<Result<AcceptOutcome>> recordServiceAcceptance(integrator::TicketCache cache, QString uid,
                                                           IncomingOptions options);

// One accepted document whose record "reconcile" completed, or failed to.
struct SettledAcceptance {
    QString uid;
    QString number; // BELGENO
    AcceptOutcome outcome;
    std::optional<Error> error; // the row could not be written

    bool settled() const; // the row is written and the XML kept
    QString line() const; // names the document and what was done
};

// "reconcile" for the answers given to incoming invoices: every commercial invoice issued from `from` to
// `to` that the service's incoming list shows accepted but whose record is not complete (no gelen_uid row,
// or its XML kept nowhere) is recorded by recordServiceAcceptance. Documents recorded already are left
// alone, so that a second run changes nothing. A rejection records nothing in the database: the list's
// status is all there is to it. Errors: the listing's.
QCoro::Task<Result<QList<SettledAcceptance>>> settleAcceptances(integrator::TicketCache cache, QDate from,
                                                                QDate to, IncomingOptions options);

// A refusal of AcceptInvoice that says the document was accepted already (not rejected).
bool saysAlreadyAccepted(const QString &description);
// A refusal of RejectInvoice that says the document was rejected already (not accepted).
bool saysAlreadyRejected(const QString &description);

// The error of a call that changes something (accept, reject, cancel) whose answer did not come or could
// not be trusted: a time-out, a cut connection, an HTTP status, a SOAP fault that may be a gateway's. The
// service may have done it; the message says so, names the document and says to repeat the action, which
// the service then answers as done already. Errors before any call are returned as they are.
Error outcomeUnknown(const Error &error, const QString &action, const QString &document);

// Fetches the XML of an accepted document and keeps it in the archive, in the folder of the XML's issue
// date (the second half of acceptIncoming). One the archive lists already is not fetched again; one the
// archive lists but whose file is gone is an error naming the file (the manifest's line stays the truth).
QCoro::Task<ArchiveOutcome> archiveIncoming(integrator::TicketCache cache, QString uid,
                                            IncomingOptions options);

struct RejectOutcome {
    bool rejected = false;
    bool rejectedEarlier = false; // the service said it had rejected it already
    QString description;          // the service's ServiceResultDescription

    QString memoLine() const;
};

// The longest reason a rejection carries: GİB's application response keeps its note short.
constexpr int MaxRejectReason = 250;

// "RED": RejectInvoice with the reason as its description ("iptal" unless the user wrote another; blanks
// run together). An empty or over-long reason is an Input error and nothing is sent. gelen_uid is neither
// read nor written. The service saying it was rejected already (a rejection whose answer was lost) is a
// rejection.
QCoro::Task<Result<RejectOutcome>> rejectIncoming(integrator::TicketCache cache, QString uid,
                                                  QString reason = QStringLiteral("iptal"));

// An incoming document's rendering, as the row actions ask for it: HTML with the direction Incoming, the
// PDF through GetInvoicePDF, the XML through GetInvoiceXML. The answer as it came.
QCoro::Task<Result<integrator::InvoiceInfoResult>> fetchIncomingRendering(integrator::TicketCache cache,
                                                                          QString uid, Rendering rendering);

// "GÖRÜNTÜLE": asks for the PDF and returns the file to show: <temp>/<UUID>.pdf. The service is asked
// every time; a file already there (written whole by an earlier view) is shown unchanged. An error
// answer, an empty answer or one that is not a whole PDF is an error carrying the service's words, and
// nothing is written.
QCoro::Task<Result<QString>> incomingPdf(integrator::TicketCache cache, QString uid, IncomingOptions options);

// Parses the archived file the way the archive step always did, so that a document that is not XML is
// noticed: nothing when it parses (in whatever encoding it declares), else why not. Never fetches anything.
std::optional<QString> xmlParseProblem(const QString &path);

// The bytes look like one whole PDF file: the header at the start and the end-of-file mark at the end.
bool isWholePdf(const QByteArray &bytes);

} // namespace efatura
