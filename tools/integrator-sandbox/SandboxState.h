#pragma once

// Everything the sandbox integrator knows: accounts, tickets, the registered-user list, the documents
// it received and holds for its users, the mail outbox, the call log, the injected faults and the
// download server's files. Kept in memory; saved as JSON in the state folder when there is one.

#include "GeneratedIncoming.h"
#include "UblDocument.h"
#include "common/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace efatura::sandbox {

struct Account {
    QString corporateCode;
    QString loginName;
    QString password;
    QString vkn;
    QString name;
    QString alias; // the sender's post-box
    QString email;
    QString efaturaPrefix = QStringLiteral("EFA"); // numbering when no template code is given
    QString earsivPrefix = QStringLiteral("EAR");
};

struct RegisteredUser {
    QString identifier; // VKN or TCKN
    QString alias;      // receiving post-box
    QString type;       // "ÖZEL", "KAMU"
    QString name;
    QDateTime registered;
};

enum class Box { EFatura, EArsiv, Incoming };
QString boxName(Box box);

struct Document {
    Box box = Box::EFatura;
    QString account; // corporate code of the owner
    QByteArray xml;
    UblSummary summary;
    QString envelopeId;
    QString receiverPostbox;
    QString senderPostbox;
    QDateTime created;
    int statusCode = 0;
    QString statusDescription;
    QString answer; // incoming: "", "accepted" or "rejected"
    QString answerDescription;
    bool cancelled = false;
    QDateTime cancelledAt;

    const QString &uuid() const { return summary.uuid; }
    const QString &id() const { return summary.id; }
};

struct Mail {
    QDateTime at;
    QString account;
    QString sender;
    QString receiver;
    QString uuid;
    QString invoiceId;
    QString direction;
    qint64 pdfBytes = 0;
};

struct CallRecord {
    QDateTime at;
    QString operation;
    QJsonObject parameters; // passwords masked, document content by size only
    QString outcome;
};

// A fault the admin asked for: applies to an operation ("*" every SOAP operation, "download" the
// version file, "help" the help archive), `times` times (0: until cleared).
struct FaultRule {
    QString operation;
    // "latency", "http500", "fault", "malformed", "html", "drop", "truncate", "expire", "error"; and,
    // after the operation has been carried out: "gateway" (a gateway's page with `status`), "gatewayfault"
    // (a gateway's SOAP fault with `status`), "lost" (the connection drops) and "retried" (carried out
    // twice, the repeat's answer delivered); "held": carried out only after latencyMs, then answered
    QString kind;
    int latencyMs = 0;
    int times = 0;
    QString faultString;
    int status = 500;
    int used = 0;
};

struct Ticket {
    QString value;
    QString account;
    QDateTime expires;
};

class SandboxState {
public:
    SandboxState();

    // The demo firm's account, its registered buyers and a few incoming documents.
    void seedDemo();
    void clear();
    // Adds (replace=false) or replaces everything with the seed's content; see the README for the format.
    Status applySeed(const QJsonObject &seed, bool replace);

    QList<Account> accounts;
    QList<RegisteredUser> users;
    QList<Document> documents;
    QList<GeneratedIncoming> generated; // incoming invoices made up when listed
    QList<Mail> outbox;
    QList<CallRecord> calls;
    QList<FaultRule> faults;
    QHash<QString, Ticket> tickets;
    int ticketLifetimeS = 3600;
    QString versionText; // Versiyon.txt
    QByteArray helpArchive;

    const Account *account(const QString &corporateCode) const;
    Account *account(const QString &corporateCode);
    // The account of a valid ticket, or nothing when the ticket is unknown or expired.
    const Account *accountOfTicket(const QString &ticket) const;
    QString issueTicket(const Account &account);

    Document *document(const QString &account, const QString &uuid);
    Document *documentByEnvelope(const QString &account, const QString &envelopeId);
    bool uuidTaken(const QString &uuid) const;
    bool numberTaken(const QString &account, const QString &id) const;
    // The next "PPPYYYY000000001" for the account, prefix and year.
    QString nextNumber(const QString &account, const QString &prefix, int year) const;

    Document *addDocument(Document document);
    // A made-up incoming invoice (GeneratedIncoming) of the account as a document, made afresh.
    std::optional<Document> generatedDocument(const QString &account, const QString &uuid) const;
    // Adds an incoming document for the account; the XML must be a UBL invoice.
    Result<Document *> addIncoming(const QString &account, const QByteArray &xml, const QDateTime &created);

    // The registered-user entries of an identifier (those registered first come first).
    QList<RegisteredUser> usersOf(const QString &identifier) const;

    // Takes the matching fault rule for an operation, if any (counting its use).
    std::optional<FaultRule> takeFault(const QString &operation);

    QJsonObject toJson() const;
    Status fromJson(const QJsonObject &json);

    static QString defaultVersionText();

private:
    QHash<QString, qsizetype> m_byUuid; // "account|uuid" -> index in documents
    void reindex();
};

QJsonObject toJson(const Document &d, bool withXml);
QJsonObject toJson(const Mail &m);
QJsonObject toJson(const CallRecord &c);
QJsonObject toJson(const FaultRule &f);

} // namespace efatura::sandbox
