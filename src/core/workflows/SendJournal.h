#pragma once

#include "common/Result.h"
#include "settings/Settings.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <optional>

namespace efatura {

// An append-only record of every send call, kept in the per-user data folder and flushed to disk
// before and after each call. When the database cannot take a successful send's outcome, the
// outcome stays here and is written to the database by the next listing or send run. What keeps the
// invoice from going out twice meanwhile is its claim in the database (SendClaim.h), which every
// workstation sees; the journal keeps the answer's values. One file per company database.
class SendJournal {
public:
    enum class State {
        Started,   // the call was about to be made; its outcome never arrived (the program stopped)
        Sent,      // the integrator accepted the document; the database does not know yet
        Failed,    // the integrator refused it or the call failed; the invoice may be sent again
        Recorded,  // the outcome is in the database
        Abandoned, // a Started attempt found not to have reached the integrator
        Dropped,   // settled by a person ("efatura-cli journal --drop")
    };

    struct Attempt {
        QString id; // the built document's UUID: one per attempt
        QString eId;
        QString invoiceRef; // BELGENO
        bool efatura = false;
        QDate invoiceDate; // TARIH
        QDate sendDate;
        QDateTime startedAt;
        State state = State::Started;
        QString envelopeId;    // InstanceIdentifier
        QString invoiceNumber; // the integrator's InvoiceId
        QString uuid;          // the integrator's UUID (the built one when the answer had none)
        QString error;
    };

    explicit SendJournal(QString path);

    // "<data folder>/gonderim-gunlugu-<host>-<port>-<database>.jsonl".
    static QString defaultPath(const Settings::Database &db);

    QString path() const { return m_path; }

    // Reads the file afresh (another run may have written to it). A missing file is an empty journal;
    // a line that cannot be read (cut short by a crash) is skipped and counted.
    Status load();
    // Reads what other runs appended since the last read (cheap when nothing changed).
    Status refresh();
    int damagedLines() const { return m_damaged; }

    // A journal larger than this whose every send is settled is moved aside to "<file>.old" when read.
    static constexpr qint64 RotateBytes = 1024 * 1024;

    Status started(const Attempt &attempt);
    Status sent(const QString &id, const QString &envelopeId, const QString &invoiceNumber,
                const QString &uuid);
    Status failed(const QString &id, const QString &error);
    Status recorded(const QString &id);
    Status abandoned(const QString &id);
    Status dropped(const QString &id);

    // The attempt with this id (its document's UUID), any case.
    std::optional<Attempt> attempt(const QString &id) const;

    QList<Attempt> attempts() const { return m_attempts; }
    QList<Attempt> inState(State state) const;
    // The attempt of this invoice not settled yet: a send not yet recorded, or one whose outcome is
    // unknown.
    std::optional<Attempt> blocking(const QString &eId) const;

    // The texts of the states ("started", "sent", ...), as the file and the command line write them.
    static QString stateName(State state);

private:
    // Flushed to the disk unless `durable` is false.
    Status append(const QJsonObject &line, bool durable = true);
    Status readFrom(qint64 offset);
    void rotateIfLarge();
    void apply(const QJsonObject &line);
    Attempt *find(const QString &id);

    QString m_path;
    QList<Attempt> m_attempts;
    int m_damaged = 0;
    qint64 m_readBytes = 0;
};

} // namespace efatura

namespace efatura {

// What writing the journal's pending sends into the database gave.
struct JournalReplay {
    struct Refused {
        SendJournal::Attempt attempt;
        QString reason;
    };
    QList<SendJournal::Attempt> recorded; // written now
    QList<SendJournal::Attempt> pending;  // sent, still not in the database (it cannot be reached)
    QList<Refused> refused;               // sent, but the database does not take the outcome
    // Outcomes never arrived and only the journal knows of the send (a program version that did not
    // claim in the database): to be looked up in the integrator's lists.
    QList<SendJournal::Attempt> unknown;
    std::optional<Error> error; // the database could not be reached, or the file not read

    // Lines for the page's memo and the command line.
    QStringList messages() const;
};

// Writes every send the journal holds that the database does not know yet, each checked first
// (SendClaim.h). An entry the database refuses is named with the reason and the rest go on; when the
// database cannot be reached at all, the rest stay pending for the next time. Attempts whose claim was
// settled meanwhile (recorded, or given back) are marked so. With a range, only invoices dated in it.
JournalReplay applyPendingSends(SendJournal &journal, const QSqlDatabase &db, const QDate &from = QDate(),
                                const QDate &to = QDate());

} // namespace efatura
