#pragma once

#include "QueueStore.h"
#include "common/Result.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <optional>

// Which workstation sends an invoice is settled in the company database itself, so that it holds on one
// server and on a Galera cluster alike: before the call the sender writes the UUID its document goes out
// with into fatura_ust.GIB_UUID, from empty, in one committed conditional UPDATE. Exactly one workstation
// changes the row (on a cluster the others' commits fail certification, or see the UUID once it is
// applied); it alone sends. A definitive refusal empties the column again; a recorded send keeps it.
//
// While the send is under way or its outcome unknown, e_fatura.DURUM_KODU stays '1' and GIB_UUID holds the
// document's UUID: "claimed, not recorded". Any workstation resolves such invoices through the
// integrator's sent lists (SendResolution.h).
namespace efatura::claim {

// A document UUID whose first 48 bits are the time it was made (RFC 9562 version 7), upper case like
// every UUID the program writes: the age of a claim can be read back from GIB_UUID by any workstation.
QString newUuid(const QDateTime &at);
// The time a version 7 UUID was made; nothing for any other UUID.
std::optional<QDateTime> uuidTime(const QString &uuid);

// The database server's clock: the one clock every workstation shares.
Result<QDateTime> serverNow(const QSqlDatabase &db);

enum class Outcome {
    Claimed,  // this workstation sends it
    Taken,    // another workstation (or an earlier attempt) holds it
    NoHeader, // no fatura_ust row carries the E_ID
};
Result<Outcome> take(const QString &eId, const QString &uuid, const QSqlDatabase &db);

// Gives the invoice back to the queue: GIB_UUID emptied (NULL), only while it still holds `uuid` and the
// send is not recorded.
Status release(const QString &eId, const QString &uuid, const QSqlDatabase &db);

// Who holds an invoice now.
struct Holder {
    QString uuid;  // fatura_ust.GIB_UUID (empty: free)
    QString state; // e_fatura.DURUM_KODU (empty: no queue row)
    bool recorded() const { return state == QStringLiteral("4"); }
};
Result<std::optional<Holder>> holder(const QString &eId, const QSqlDatabase &db);

// A queued invoice (DURUM_KODU '1') whose header holds a UUID: claimed, not recorded.
struct ClaimedInvoice {
    QString eId;
    QString belgeno;
    QDate invoiceDate; // TARIH
    QString uuid;
    std::optional<QDateTime> claimedAt; // from the UUID; nothing for a UUID of another kind
};
// All of them, or those whose invoice date lies in the range (both ends included) when one is given.
Result<QList<ClaimedInvoice>> claimedInvoices(const QSqlDatabase &db, const QDate &from = QDate(),
                                              const QDate &to = QDate());

// The widths of the columns an outcome is written to, read from the database (the schema is the firm's).
struct Widths {
    int number = 30;   // fatura_ust.LOGO_EVRAKNO
    int uuid = 50;     // fatura_ust.GIB_UUID
    int envelope = 61; // e_fatura.G_ETT
};
Widths columnWidths(const QSqlDatabase &db);

// GİB's document number: three letters or digits, the year, nine digits ("ABC2024000000001").
bool isDocumentNumber(const QString &number);

// Why an outcome must not be written, or nothing when it may: the UUID must be the one the program put
// in the document, the number GİB's pattern and LOGO_EVRAKNO's width, the envelope G_ETT's width.
std::optional<QString> recordProblem(const queue::SentRecord &record, const QString &documentUuid,
                                     const Widths &widths);

struct Recording {
    enum class Kind {
        Recorded,        // written now
        AlreadyRecorded, // the database had this outcome already: nothing written
        HeldByOther,     // the header holds another UUID: nothing written
        NoHeader,        // no fatura_ust row carries the E_ID: nothing written
    };
    Kind kind = Kind::Recorded;
    QString otherUuid; // HeldByOther
};

// Writes a send's outcome (both updates in one transaction) while the header is free or holds this
// outcome's UUID. A commit that loses to another workstation's (a Galera certification failure, reported
// as a deadlock) is tried again from the start.
Result<Recording> record(const queue::SentRecord &record, const QSqlDatabase &db);

} // namespace efatura::claim
