#pragma once

#include "ArchiveStore.h"
#include "SendJournal.h"
#include "common/Result.h"
#include "data/MemTable.h"
#include "integrator/Ticket.h"

#include <QCoroTask>
#include <QDate>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The day's work with its legal deadlines: what waits in the queue and how much of it is late, sends
// whose outcome is still unknown, what the last runs could not send, the incoming commercial invoices
// that wait for an answer, and what went out today. The main window and "efatura-cli today" show the
// same figures; each is had on its own, so one that cannot be had (database or service down) is said to
// be missing instead of being shown stale.
namespace efatura::day {

// An invoice is to be issued within 7 days of the sale (VUK 213 art. 231/5).
constexpr int IssueDays = 7;
// The buyer of a commercial invoice may object within 8 days of receiving it (TTK 21/2); after that the
// invoice counts as accepted.
constexpr int ObjectionDays = 8;
// How far back incoming invoices are looked at for an answer.
constexpr int IncomingDays = 30;

// ---- The queue, the claims and what went out ----

struct QueueFigures {
    int count = 0;
    double total = 0; // GENELTOPLAM
    int late = 0;     // dated more than IssueDays before today
    QDate oldest;     // invalid when the queue is empty
    QDate newest;
};
// Every queued invoice (DURUM_KODU '1').
Result<QueueFigures> queueFigures(const QDate &today, const QSqlDatabase &db);

// Whether a queued invoice dated `invoiceDate` is past the limit on `today`.
bool isLate(const QDate &invoiceDate, const QDate &today);

struct SentFigures {
    int count = 0;
    double total = 0;
};
// Invoices whose send was recorded with today's date.
Result<SentFigures> sentFigures(const QDate &today, const QSqlDatabase &db);

// Claimed invoices whose outcome is not recorded.
Result<int> unresolvedCount(const QSqlDatabase &db);

// An invoice of the queue that the last send attempt could not send, and why.
struct FailedSend {
    QString eId;
    QString belgeno;
    QDate invoiceDate;
    QDateTime at;
    QString reason;
};
// From the send journal: the invoices still waiting (unclaimed) in the queue whose latest attempt failed.
Result<QList<FailedSend>> failedSends(SendJournal &journal, const QSqlDatabase &db);

// ---- Incoming invoices and their answers ----

enum class Answer { None, Accepted, Rejected };

// The answer the integrator's status text tells ("Kabul edildi", "Reddedildi"), or None.
Answer answerFromStatus(const QString &statusDescription);
// Only a commercial invoice (TICARIFATURA) can be accepted or rejected.
bool takesAnswer(const QString &profileId);
// The day a document reached the firm: the list's creation date, its issue date where that is missing.
QDate receivedDate(const QDateTime &created, const QDateTime &issued);
// Days left to answer a document received on `received`: 0 on the last day, negative once overdue.
int daysLeft(const QDate &received, const QDate &today);

// The texts of the "Cevap" column.
QString answerText(Answer answer); // "Kabul edildi", "Reddedildi", "Bekliyor" (None)

// The UUIDs among `uids` that gelen_uid holds (accepted here), in upper case.
Result<QSet<QString>> acceptedHere(const QStringList &uids, const QSqlDatabase &db);

// Fills the answer fields of an incoming list (`hafizagelen`): CEVAP for a commercial invoice (accepted
// when gelen_uid holds it or the status says so, rejected when the status says so, otherwise waiting) and
// KALAN_GUN for one still waiting. Other documents keep both empty.
void markAnswers(MemTable &hafizagelen, const QSet<QString> &accepted, const QDate &today);
// The same with gelen_uid read from the database.
Status markAnswers(MemTable &hafizagelen, const QDate &today, const QSqlDatabase &db);

struct IncomingFigures {
    int toAnswer = 0;    // waiting commercial invoices received in the last IncomingDays days
    int overdue = 0;     // of those, past the deadline
    QDate nextDeadline;  // the earliest deadline not yet passed; invalid when none
    QString nextInvoice; // its document number
    QString nextParty;
    QString nextUid;
};
// From a list whose answers are marked.
IncomingFigures incomingFigures(const MemTable &hafizagelen, const QDate &today);

// The incoming documents issued from IncomingDays + IssueDays days before `today` up to today, marked.
QCoro::Task<Result<MemTable>> recentIncoming(integrator::TicketCache cache, QDate today, QSqlDatabase db);

// ---- The whole day ----

struct DayFigures {
    QDate date;
    std::optional<QueueFigures> queue;
    std::optional<int> unresolved;
    std::optional<QList<FailedSend>> failed;
    std::optional<SentFigures> sent;
    std::optional<IncomingFigures> incoming;
    std::optional<ArchiveMark> lastArchive; // nothing: no complete archive run yet
    // Why a figure could not be had, by its key ("queue", "unresolved", "failed", "sent", "incoming").
    QMap<QString, QString> errors;
    bool incomingPending = false; // the service has not answered yet

    // Something late, unresolved or overdue.
    bool needsAttention() const;
    // Every figure was had.
    bool complete() const { return errors.isEmpty() && !incomingPending; }
    // 0 when nothing is late, unresolved or overdue; 1 when something is; 2 when nothing known is, but a
    // figure could not be had.
    int exitCode() const;
    // {"date", "queue": {"count", "total", "late", "oldest"}, "unresolved", "incoming": {"toAnswer",
    // "overdue", "nextDeadline", ...}, "sent": {"today", "total"}, "failed": [...], "archive", "errors"};
    // a figure not had is null.
    QJsonObject toJson() const;
    // The figures as lines of text, in Turkish.
    QStringList lines() const;
    // The desktop notification after a scheduled send: nothing when there is nothing to say.
    std::optional<QPair<QString, QString>> notification() const; // summary, body
};

struct DayRequest {
    QDate today;
    QSqlDatabase db;
    integrator::TicketCache tickets;
    SendJournal *journal = nullptr; // null: no failed sends figure
    QString archiveFolder;          // empty: no archive figure
    bool withIncoming = true;       // false: the service is not asked
    // Called after each figure arrives: the database figures first, then the service's.
    std::function<void(const DayFigures &)> changed;
};

QCoro::Task<DayFigures> collectDay(DayRequest request);

} // namespace efatura::day
