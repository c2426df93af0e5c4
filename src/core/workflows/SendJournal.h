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
// outcome stays here, is written to the database by the next listing or send run, and the invoice is
// never sent a second time meanwhile. One file per company database.
class SendJournal {
public:
    enum class State {
        Started,   // the call was about to be made; its outcome never arrived (the program stopped)
        Sent,      // the integrator accepted the document; the database does not know yet
        Failed,    // the integrator refused it or the call failed; the invoice may be sent again
        Recorded,  // the outcome is in the database
        Abandoned, // a Started attempt found not to have reached the integrator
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

    QList<Attempt> attempts() const { return m_attempts; }
    QList<Attempt> inState(State state) const;
    // The attempt that forbids sending this invoice now: a send not yet recorded, or one whose
    // outcome is unknown.
    std::optional<Attempt> blocking(const QString &eId) const;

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
    QList<SendJournal::Attempt> recorded; // written now
    QList<SendJournal::Attempt> pending;  // sent, still not in the database
    QList<SendJournal::Attempt> unknown;  // the program stopped during the send call
    std::optional<Error> error;           // the first database or file error, if any

    // Lines for the page's memo and the command line.
    QStringList messages() const;
};

// Writes every send the journal holds that the database does not know yet. Stops at the first
// database error (the rest stay pending for the next time).
JournalReplay applyPendingSends(SendJournal &journal, const QSqlDatabase &db);

} // namespace efatura
