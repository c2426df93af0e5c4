#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace efatura {
class ParameterRecord;
}

// Mail that the program sends itself over SMTP (libcurl), with the mail account of the parameter record.
namespace efatura::mail {

struct MailAttachment {
    QString fileName;
    QString contentType = QStringLiteral("application/octet-stream");
    QByteArray data;
};

struct MailMessage {
    QString fromAddress;
    QString fromName;
    QString toAddress;
    QString toName;
    QString subject;
    QString body; // plain text; line breaks become CR LF
    QList<MailAttachment> attachments;
    QDateTime date; // invalid: the program clock's now
};

// The mail account: the parameter record's SMTP_HOST, SMTP_PORT, MAIL_SSL, EPOSTA and PAROLA.
struct SmtpAccount {
    enum class Security {
        None,     // plain SMTP
        StartTls, // SMTP that must switch to TLS before anything else is said
        Tls,      // TLS from the first byte (SMTPS, usually port 465)
    };

    QString host;
    int port = 25;
    Security security = Security::None;
    QString address;  // EPOSTA: the sender, and the user name when a password is set
    QString password; // PAROLA; empty: no authentication
    QString caFile;   // trusted besides the system's authorities
    int timeoutMs = 60000;

    // Reads the account from the record. Missing host or address, or a MAIL_SSL value that is not
    // understood, is an error naming the field.
    static Result<SmtpAccount> fromParameters(const ParameterRecord &record);

    // "smtp://host:port" or "smtps://host:port".
    QString url() const;
};

// MAIL_SSL as the parameters row holds it ("true", "false", "SSL", "TLS", "STARTTLS", "1", "0", ...).
// An unknown word gives nothing.
std::optional<SmtpAccount::Security> parseMailSsl(const QString &value, int port);

// An address of the form local@domain without blanks, control characters, angle brackets or quotes.
bool isValidAddress(const QString &address);

// The whole message as it goes on the wire (headers, MIME parts, CR LF line ends). Invalid addresses
// and line breaks in header values are refused, never passed through.
Result<QByteArray> composeMessage(const MailMessage &message);

// The test mail of the parameters window: from the account to its own address, in Turkish, saying what
// it is for.
MailMessage testMessage(const SmtpAccount &account, const QString &firmName);

// Sends one message; waits on the event loop, never blocks it. A refusal of the server, a dead server or
// a time-out is an Error whose detail carries the server's or libcurl's own words.
QCoro::Task<Status> sendMail(SmtpAccount account, MailMessage message);

} // namespace efatura::mail
