#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QTcpServer;
class QTcpSocket;

namespace efatura::sandbox {

// A small SMTP server that keeps every message it receives in memory, for the demo and the tests: the
// program's own mail (e-Fatura PDFs) lands here instead of a real mailbox. It speaks what mail clients
// need: EHLO/HELO, AUTH PLAIN and LOGIN, MAIL, RCPT, DATA (dot-unstuffed), RSET, NOOP, QUIT.
class SmtpSink : public QObject {
    Q_OBJECT

public:
    struct Mail {
        QString from;
        QStringList recipients;
        QString authUser; // empty when the client did not authenticate
        QByteArray data;  // the message as received, dot-unstuffing undone
        QDateTime receivedAt;
    };

    // What the sink does wrong on purpose, to test a client's failure handling.
    enum class Fault {
        None,
        RejectRecipient, // 550 to every RCPT
        RejectData,      // 554 after the message's final dot
        Drop,            // closes the connection right after MAIL FROM
    };

    explicit SmtpSink(QObject *parent = nullptr);
    ~SmtpSink() override;

    // Port 0 picks a free one. False when the port cannot be bound.
    bool listen(quint16 port = 0, const QHostAddress &address = QHostAddress::LocalHost);
    quint16 port() const;
    QString errorString() const;

    // When set, a client must authenticate with these before MAIL FROM; wrong ones get 535.
    void setCredentials(const QString &user, const QString &password);
    void setFault(Fault fault) { m_fault = fault; }
    Fault fault() const { return m_fault; }
    static bool faultFromName(const QString &name, Fault *fault);

    const QList<Mail> &mails() const { return m_mails; }
    void clear() { m_mails.clear(); }

    // One mail for the admin interface: envelope, decoded Subject/From/To, text parts and attachments
    // (name, type, size, Base64 content) and the raw message.
    static QJsonObject toJson(const Mail &mail);
    QJsonObject mailsJson() const;

    // The admin interface under /admin/smtp: GET "smtp" (port, fault, count), GET / DELETE "smtp/mails"
    // (DELETE empties the list after returning it), POST "smtp/fault" {"kind": "none" | "reject-recipient"
    // | "reject-data" | "drop"}, POST "smtp/credentials" {"user", "password"} (empty user: none asked).
    // Nothing for a path that is not the sink's.
    struct AdminAnswer {
        int status = 200;
        QJsonObject body;
    };
    std::optional<AdminAnswer> handleAdmin(const QString &path, bool get, bool post, bool del,
                                           const QJsonObject &body);

signals:
    void received(int index);

private:
    struct Session;
    void onConnection();
    void onReadable(QTcpSocket *socket);
    void handleLine(Session &s, QTcpSocket *socket, const QByteArray &line);

    QTcpServer *m_server;
    QList<Mail> m_mails;
    QString m_user;
    QString m_password;
    Fault m_fault = Fault::None;
};

// The parts of a MIME message as far as the sandbox's admin interface shows them.
struct MimeSummary {
    QString subject;
    QString from;
    QString to;
    QStringList texts;
    struct Attachment {
        QString fileName;
        QString contentType;
        QByteArray data;
    };
    QList<Attachment> attachments;
};
MimeSummary summarizeMime(const QByteArray &message);
// RFC 2047 encoded words (B and Q) in a header value.
QString decodeHeaderText(const QByteArray &value);

} // namespace efatura::sandbox
