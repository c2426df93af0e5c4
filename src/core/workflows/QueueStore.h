#pragma once

#include "common/Result.h"
#include "data/Database.h"
#include "data/MemTable.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

// The queue table `e_fatura` and the header flags of `fatura_ust` as the outgoing workflow reads and
// writes them. Every value is bound.
namespace efatura::queue {

// Fields of the queue query (every column of e_fatura the workflow reads).
QList<FieldDef> queryFields();
// `hafizaliste`: the queue list behind the page's grid.
QList<FieldDef> listFields();
// `hafizagidecek`: the working list of a send run.
QList<FieldDef> workingFields();

// The texts of FATURA_TIPI in the queue list.
QString efaturaKind(); // "e-Fatura"
QString earsivKind();  // "e-Arşiv"

// Queued rows (DURUM_KODU '1') whose TARIH lies in the range, both ends included, in a stable
// order (invoice date, then row number).
Result<MemTable> readQueue(const QDate &from, const QDate &to, const QSqlDatabase &db);

// E_FATURA = 1 on every header whose FATURANO is one of the numbers, in one transaction.
Status markRegistered(const QStringList &invoiceNumbers, const QSqlDatabase &db);

// Removes a queued invoice for good; the header is left alone.
Status deleteQueued(const QString &eId, const QSqlDatabase &db);

// True when an invoice dated more than 7 days after `date` has already been sent: sending one dated
// `date` now would break the order of invoice numbers.
Result<bool> dateRefused(const QDate &date, const QSqlDatabase &db);

// DURUM_KODU of the row now; nothing when the row is gone.
Result<std::optional<QString>> currentState(const QString &eId, const QSqlDatabase &db);

// What a successful send writes back.
struct SentRecord {
    QString eId;
    bool efatura = false;  // E_FATFLAG '1' for an e-Fatura, '0' for an e-Arşiv invoice
    QString envelopeId;    // G_ETT: the answer's InstanceIdentifier
    QString invoiceNumber; // LOGO_EVRAKNO: the integrator's document number (may be empty)
    QString uuid;          // GIB_UUID
    QDate sendDate;        // GONDERIM_TARIH
};

// The two updates after a send.
QList<QPair<QString, Binds>> sentStatements(const SentRecord &record);
// The two updates in one transaction: both or neither.
Status recordSent(const SentRecord &record, const QSqlDatabase &db);

} // namespace efatura::queue
