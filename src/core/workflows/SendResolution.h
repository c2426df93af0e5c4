#pragma once

#include "SendClaim.h"
#include "SendJournal.h"
#include "common/Result.h"
#include "integrator/IntegrationTypes.h"
#include "integrator/Ticket.h"

#include <QCoroTask>
#include <QDate>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QStringList>

#include <optional>

// Sends whose outcome the program does not know (no answer, an answer that could not be read, a refusal
// saying the number or UUID is taken, an answer whose values cannot be written) are settled by the
// integrator's own sent lists: a document found there under the UUID the program put in it is recorded
// with the list's values, one not found is given back to the queue. Any workstation can do it: what is
// under way is in the database (SendClaim.h), not only in one user's journal.
namespace efatura {

// One document of the integrator's sent lists.
struct SentEntry {
    bool efatura = false; // from the e-Fatura list; otherwise the e-Arşiv list
    integrator::InvoiceInfoResult info;
};

// The envelope an entry of the sent lists went in (one of its options), empty when the integrator names
// none.
QString envelopeOf(const integrator::InvoiceInfoResult &entry);

// The e-Fatura and the e-Arşiv sent lists of the days from `first` to `last`, by UUID in upper case.
QCoro::Task<Result<QHash<QString, SentEntry>>> sentDocuments(integrator::TicketCache tickets, QDate first,
                                                             QDate last);

// An Error answer to a send that says the document's number or UUID is taken already: the integrator may
// hold this very document from an attempt whose answer was lost.
bool refusedAsDuplicate(const QString &description);

// What became of one claimed invoice.
struct Resolution {
    enum class Kind {
        Recorded,   // found in the sent lists and written with their values
        Released,   // not found: the invoice may be sent again
        Unresolved, // still claimed; `reason` says why
    };
    Kind kind = Kind::Unresolved;
    claim::ClaimedInvoice invoice;
    queue::SentRecord record; // Recorded: what was written
    QString reason;

    // The line for the page's memo and the command line.
    QString line() const;
};

struct ResolveOptions {
    // A send not found in the lists is given back only this long after it was claimed, and never before
    // sendtimes::MinReleaseUnfoundS: another workstation may still be sending it.
    int releaseUnfoundS = 900;
    // The integrator has just refused this very request: not found means not there, at once.
    bool refusedNow = false;
    // Attempts settled here are marked; an attempt the integrator said it took is never given back.
    SendJournal *journal = nullptr;
};

// Looks every claim up in the sent lists around its invoice date and the day it was claimed, up to
// today, and records, releases or leaves it as the lists say.
QCoro::Task<QList<Resolution>> resolveClaims(QList<claim::ClaimedInvoice> claims,
                                             integrator::TicketCache tickets, QSqlDatabase db,
                                             ResolveOptions options);

// What settling the journal and the claimed invoices gave.
struct Reconciliation {
    JournalReplay replay;
    QList<Resolution> resolutions;
    std::optional<Error> error; // the claimed invoices could not be read

    // Every line, journal first.
    QStringList lines() const;
    // Invoices left unsettled: claims still unresolved and journal outcomes not written.
    int unresolved() const;
};

struct ReconcileRequest {
    QSqlDatabase db;
    integrator::TicketCache tickets;
    SendJournal *journal = nullptr; // may be null
    QDate from;                     // invoice dates; both empty: every invoice
    QDate to;
    int releaseUnfoundS = 900;
};

// The journal's outcomes written into the database, then every claimed, unrecorded invoice resolved.
QCoro::Task<Reconciliation> reconcileSends(ReconcileRequest request);

} // namespace efatura
