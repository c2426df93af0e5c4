#pragma once

#include "SendJournal.h"
#include "common/Result.h"
#include "data/MemTable.h"
#include "integrator/Ticket.h"

#include <QCoroTask>
#include <QDate>
#include <QSqlDatabase>
#include <QStringList>

#include <optional>

namespace efatura {

// "Faturaları Listele" of the queue page, also run by the command line and after every send run:
// the queued invoices of a date range with the e-Fatura / e-Arşiv decision for each buyer. Sends of
// earlier runs (of any workstation) whose outcome is not recorded are settled first (SendResolution.h).
//
// Each distinct (tax or identity number, invoice date) is asked once, up to maxInFlight questions at
// a time; the list keeps the database's order. At the first failure in that order the listing stops:
// the rows before it stay listed, the error says why. With a registration cache file, the answers for
// days before today come from it when it has them, and the new ones are added to it.
struct QueueListingRequest {
    QDate from;
    QDate to;
    int maxInFlight = 4;
    QSqlDatabase db;
    integrator::TicketCache tickets; // a new one for each listing
    SendJournal *journal = nullptr;  // its pending sends are recorded first; may be null
    // Sends of unknown outcome not in the integrator's lists are given back this long after their claim.
    int releaseUnfoundS = 900;
    QString registrationCache; // RegistrationCache's file (defaultPath()); empty: ask every time
};

struct QueueListing {
    // False when the list must keep its previous content (no ticket): nothing was read.
    bool replaced = false;
    MemTable rows;              // hafizaliste's new content
    std::optional<Error> error; // why the listing stopped; the message to show
    QStringList notes;          // lines about earlier sends settled or still unsettled, for the memo
    int registrationCalls = 0;
    int registrationsKept = 0; // answers that came from the registration cache
    int registered = 0;        // rows listed as e-Fatura
};

// The message when the service grants no ticket for a listing or a buyer check.
QString noTicketForListing(); // "Entegratör Firmadan Onay Alınamadı"

QCoro::Task<QueueListing> listQueue(QueueListingRequest request);

} // namespace efatura
