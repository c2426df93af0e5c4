#pragma once

// A private efatura-sandbox for one test: started from build/bin on a free port (HTTPS with its own CA
// file by default, or plain HTTP), stopped when the object goes away.
//
//   TestSandbox sandbox;                          // demo data: the demo account, its registered buyers,
//   QVERIFY2(sandbox.start(), qPrintable(sandbox.errorString()));   // four incoming invoices
//   DataModule1::instance().settings = sandbox.settings();         // or sandbox.client() directly
//   sandbox.injectFault(u"GetInvoicePDF"_s, TestSandbox::Fault::Http500);
//   ... run the code under test ...
//   QCOMPARE(sandbox.received().size(), 1);      // what the client sent
//
// The admin calls are synchronous (libcurl, no Qt event loop), so they can sit between co_awaits and
// never re-enter the code under test. Each returns what the sandbox answered; on a failure it returns an
// empty value and errorString() says why (wrap them in QVERIFY where it matters).
//
// Fault kinds (per operation name, "*" for every SOAP operation, "download" for Versiyon.txt, "help" for
// yardim.zip), applied `times` times (0: until clearFaults()):
//   Latency    the answer comes latencyMs late (the operation itself runs at once)
//   Http500    HTTP `status` (default 500) with an HTML page; status 404 on a download gives "not found"
//   SoapFault  a SOAP fault (HTTP 500) with faultString
//   Malformed  HTTP 200 with an envelope cut off in the middle
//   Html       HTTP 200 with an HTML maintenance page
//   Drop       the connection is closed without an answer
//   Truncate   the right answer, but only its first half, then the connection closes
//   Expire     every ticket expires just before this call is handled
//   ErrorResult  the operation's answer with ServiceResult Error: ErrorCode `status`, description
//              faultString (the ticket request: no ticket)
// and three that let the operation run first, as a gateway between the program and the service would:
//   Gateway    HTTP `status` (502, 503 or 504) with the gateway's own HTML page
//   Lost       the connection is closed without an answer
//   Retried    the request is carried out twice; the answer to the repeat is delivered
//   GatewayFault  HTTP `status` (500 or 504) with a SOAP fault of the gateway's own
// and one that holds the request latencyMs before the operation runs, then answers:
//   Held

#include "demo/DemoCatalog.h"
#include "integrator/IntegrationClient.h"
#include "integrator/Ticket.h"
#include "settings/Settings.h"

#include <QByteArray>
#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace efatura::test {

// The demo buyers the tests send documents to: the first registered firm, the first unregistered person.
const demo::Buyer &registeredBuyer();
const demo::Buyer &unregisteredPerson();

class TestSandbox {
public:
    enum class Fault {
        Latency,
        Http500,
        SoapFault,
        Malformed,
        Html,
        Drop,
        Truncate,
        Expire,
        ErrorResult,
        Gateway,
        Lost,
        Retried,
        GatewayFault,
        Held
    };

    struct Options {
        bool https = true;
        bool demoData = true;    // false: no accounts, users or documents
        QString seedFile;        // a seed JSON instead of the demo data
        int ticketLifetimeS = 0; // 0: the sandbox's default (3600)
        bool keepState = false;  // save the state in a folder of this object (stateFolder())
        bool smtp = false;       // also an SMTP sink on a free port (smtpPort(), smtpMails())
    };

    TestSandbox();
    explicit TestSandbox(Options options);
    ~TestSandbox();
    TestSandbox(const TestSandbox &) = delete;
    TestSandbox &operator=(const TestSandbox &) = delete;

    // Starts the program and waits until it answers. False (see errorString) when it cannot.
    bool start();
    void stop();
    bool isRunning() const;
    QString errorString() const { return m_error; }

    quint16 port() const { return m_port; }
    QString baseUrl() const { return m_baseUrl; } // "https://127.0.0.1:PORT"
    QString serviceUrl() const { return m_baseUrl + QStringLiteral("/IntegrationService.asmx"); }
    QString caFile() const { return m_caFile; } // empty for HTTP
    QString stateFolder() const;
    quint16 smtpPort() const { return m_smtpPort; } // 0 without Options::smtp

    // Installation settings pointing at this sandbox: the integrator (endpoint, CA file, time-out) and
    // the download server. The rest are the defaults.
    Settings settings(int timeoutS = 10) const;
    Settings::Integrator integratorSettings(int timeoutS = 10) const;
    integrator::IntegrationClient client(int timeoutS = 10) const;
    // The demo account's corporate code, login name and password.
    static integrator::Credentials demoCredentials();

    // Admin interface ------------------------------------------------------------------------------
    QJsonObject adminGet(const QString &path);
    QJsonObject adminPost(const QString &path, const QJsonObject &body = {});
    QJsonObject adminDelete(const QString &path);

    bool resetToDemo();
    bool resetToEmpty();
    // The seed format of the README (accounts, users, incoming, ticketLifetimeS, version).
    bool seed(const QJsonObject &seed, bool replace = false);
    bool addAccount(const QString &corporateCode, const QString &loginName, const QString &password,
                    const QString &vkn, const QString &name = QString());
    bool addUser(const QString &identifier, const QString &alias, const QString &name,
                 const QDate &registered = QDate(2015, 1, 1), const QString &type = QStringLiteral("ÖZEL"));
    // An incoming invoice for the demo account (fields of the seed format: id, uuid, profileId,
    // issueDate, supplier {id, name}, lines [{name, quantity, unitPrice, vatPercent}], or xml). Returns
    // its UUID, empty on failure.
    QString addIncoming(const QJsonObject &document);

    // Documents the client sent (e-Fatura and e-Arşiv), oldest first; `box` "efatura", "earsiv",
    // "incoming" or empty for all.
    QJsonArray received();
    QJsonArray documents(const QString &box = QString());
    // One document with its XML ("xml") and state ("answer", "cancelled", ...).
    QJsonObject document(const QString &uuid);
    QJsonArray outbox();
    // Every SOAP call so far: operation, parameters (password masked, document by size), outcome.
    QJsonArray calls();
    // The calls of one operation so far.
    QJsonArray calls(const QString &operation);
    void clearCalls();

    bool injectFault(const QString &operation, Fault kind, int times = 0, int latencyMs = 0,
                     const QString &faultString = QString(), int status = 500);
    void clearFaults();
    bool expireTickets();
    bool setTicketLifetime(int seconds);

    // The SMTP sink's mails, oldest first (envelope, decoded subject, texts, attachments with Base64
    // content, raw message); the fault kinds "none", "reject-recipient", "reject-data", "drop".
    QJsonArray smtpMails();
    bool clearSmtpMails();
    bool setSmtpFault(const QString &kind);
    bool setSmtpCredentials(const QString &user, const QString &password);

    // The download server's version file, whole, or built from its parts.
    bool setVersionText(const QString &text);
    bool setVersion(const QString &version, const QStringList &changes = {},
                    const QString &marker = QStringLiteral("ok"));

    // A document that passes the schema, from the demo firm to `customer` ("efatura" or "earsiv"); an
    // empty id leaves the numbering to the sandbox.
    QByteArray sampleInvoice(const QString &kind, const QString &customer, const QString &id = QString(),
                             const QString &uuid = QString(), const QDate &date = QDate(), int lines = 1);

    // A sampleInvoice of `lines` lines sent through the service as the demo account: an e-Fatura to
    // registeredBuyer() or an e-Arşiv invoice to unregisteredPerson(), issued on `date` (invalid: today).
    // An empty uuid when it failed.
    struct Sent {
        QString uuid;
        QString id;
        QString envelope; // the answer's InstanceIdentifier
        QByteArray xml;   // the document as sent
    };
    Sent sendSample(bool earsiv, int lines = 1, const QDate &date = QDate());

    // Raw HTTP GET against the sandbox (for the download server's files); status 0 on failure.
    struct Response {
        int status = 0;
        QByteArray body;
    };
    Response get(const QString &path);

private:
    Response request(const QByteArray &method, const QString &path, const QByteArray &body = QByteArray(),
                     const QByteArray &contentType = QByteArray());
    QJsonObject jsonRequest(const QByteArray &method, const QString &path, const QByteArray &body);

    Options m_options;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_error;
    QString m_baseUrl;
    QString m_caFile;
    quint16 m_port = 0;
    quint16 m_smtpPort = 0;
};

} // namespace efatura::test
