#pragma once

// The sandbox's HTTP side: the SOAP service at /IntegrationService.asmx, its WSDL, the download server's
// files and the admin interface (JSON under /admin/). Answers are written to the socket directly so that
// latency, dropped connections and cut-off answers can be injected.

#include "IntegrationService.h"
#include "SandboxState.h"
#include "SmtpSink.h"

#include <QAbstractHttpServer>
#include <QPointer>
#include <QTimer>

class QTcpSocket;

namespace efatura::sandbox {

class SandboxServer : public QAbstractHttpServer {
    Q_OBJECT

public:
    explicit SandboxServer(SandboxState &state, QObject *parent = nullptr);

    // The service address as clients see it, for the WSDL.
    void setServiceUrl(const QString &url) { m_serviceUrl = url; }
    // Where the state is saved after every change (empty: nowhere).
    void setStateFile(const QString &path) { m_stateFile = path; }
    Status saveState();
    // Starts the checker of GİB's rules in the background.
    void startRules() { m_service.startRules(); }
    // Mail the program sends over SMTP; its admin calls live under /admin/smtp.
    void setSmtpSink(SmtpSink *sink) { m_smtp = sink; }

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    struct Reply {
        int status = 200;
        QByteArray contentType;
        QByteArray body;
    };

    void serve(const QHttpServerRequest &request, QTcpSocket *socket);
    void serveSoap(const QHttpServerRequest &request, QPointer<QTcpSocket> socket, bool close);
    void serveFile(const QString &faultKey, Reply reply, QPointer<QTcpSocket> socket, bool head, bool close);
    Reply admin(const QHttpServerRequest &request, const QString &path);
    // Sends the reply as the rule says: in time, late, cut off or not at all.
    void deliver(QPointer<QTcpSocket> socket, Reply reply, const std::optional<FaultRule> &rule, bool head,
                 bool close, const QString &operation = QString());
    static void write(QTcpSocket *socket, const Reply &reply, bool head, bool close,
                      qsizetype bodyBytes = -1);
    void changed();

    SandboxState &m_state;
    IntegrationService m_service;
    QString m_serviceUrl;
    QString m_stateFile;
    QTimer m_saveTimer;
    QPointer<SmtpSink> m_smtp;
};

} // namespace efatura::sandbox
