#pragma once

#include "ArchiveStore.h"
#include "common/Result.h"
#include "integrator/Ticket.h"
#include "settings/Settings.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// "Arşivle" and `efatura-cli archive`: every document of a range that the integrator lists as sent
// (e-Fatura and e-Arşiv) and every incoming one accepted here (a gelen_uid row), its XML as the
// integrator holds it and its PDF, kept in the archive folder (ArchiveStore.h). What the manifest lists
// already is not asked for again, so a second run over the same range calls nothing but the lists and a
// run cut short is finished by the next. Documents are fetched a few at a time ([integrator]
// max_in_flight), every call awaited.
namespace efatura {

// One document to keep, as a list gave it.
struct ArchiveDocument {
    ArchiveKind kind = ArchiveKind::GidenEfatura;
    QString uuid;
    QString invoiceId;
    QDate issueDate; // from the list; invalid when it gave none (the XML's own date is used)
};

struct ArchiveOptions {
    QString folder;            // [archive] folder
    QString oldIncomingFolder; // where "KABUL ET" kept accepted XML before: read, never written
    int maxInFlight = 4;
    QString connectionName; // the company database connection; empty: `Baglanti`

    static ArchiveOptions fromSettings(const Settings &settings);
    // From DataModule1's settings.
    static ArchiveOptions fromSettings();
};

struct ArchiveProgress {
    QString step;      // what is being done, for a status line
    int documents = 0; // found in the lists so far
    int done = 0;      // handled: kept, found kept already, or failed
    int filesKept = 0;
    int failed = 0;
};

// Progress and Cancel. A cancelled run starts no further document; those in flight are finished.
// Callers pass a named one: GCC 12 destroys a coroutine's class-type default argument twice.
struct ArchiveControl {
    std::function<void(const ArchiveProgress &)> progress;
    std::shared_ptr<bool> cancelFlag = std::make_shared<bool>(false);

    void cancel() const { *cancelFlag = true; }
    bool cancelled() const { return *cancelFlag; }
};

struct ArchiveFailure {
    ArchiveDocument document;
    QString message;
};

struct ArchiveReport {
    int documents = 0;       // in the range
    int alreadyArchived = 0; // whole in the archive before: nothing asked for them
    int archived = 0;        // made whole by this run
    int filesKept = 0;
    QList<ArchiveFailure> failures; // the integrator refused or gave something unusable: the others go on
    std::optional<Error> stopped;   // the integrator or the folder could not be reached: nothing more started
    bool cancelled = false;

    bool complete() const { return !cancelled && !stopped && failures.isEmpty(); }
    // "12 belge: 10 arşivlendi, 2 zaten arşivdeydi (20 dosya)" and what went wrong.
    QString summary() const;
};

// The documents of the range, from the three lists (sent ones by the integrator's date of receipt, as
// its lists go; incoming ones by issue date, those with a gelen_uid row only). A list the integrator
// refuses is an error with its words; nothing is fetched then.
QCoro::Task<Result<QList<ArchiveDocument>>> listArchiveDocuments(integrator::TicketCache cache, QDate from,
                                                                 QDate to, ArchiveOptions options,
                                                                 ArchiveControl control);

// Keeps the documents' XML and PDF. Errors: only the folder that cannot be opened; everything after
// that is in the report.
QCoro::Task<Result<ArchiveReport>> archiveDocuments(integrator::TicketCache cache,
                                                    QList<ArchiveDocument> documents, ArchiveOptions options,
                                                    ArchiveControl control);

// Both, and a complete run is recorded in the folder (lastCompleteArchive).
QCoro::Task<Result<ArchiveReport>> archiveRange(integrator::TicketCache cache, QDate from, QDate to,
                                                ArchiveOptions options, ArchiveControl control);

// The latest run that archived every document of its range into the folder, or nothing.
std::optional<ArchiveMark> lastCompleteArchive(const QString &folder);
// The same for DataModule1's archive folder.
std::optional<ArchiveMark> lastCompleteArchive();

// What the archive reads from a document's XML: its UUID and issue date (empty, invalid when absent).
struct InvoiceXmlFacts {
    QString uuid;
    QDate issueDate;
};
// An error with the parser's words when the bytes are not a well-formed XML document.
Result<InvoiceXmlFacts> readInvoiceXml(const QByteArray &xml);

} // namespace efatura
