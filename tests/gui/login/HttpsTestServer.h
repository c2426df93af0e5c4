#pragma once

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QStringList>
#include <QTcpSocket>

#include <functional>

namespace efatura::test {

// A small https server for one test: a self-signed certificate for 127.0.0.1 made with openssl, and a
// handler that answers each request by its path.
class HttpsTestServer : public QAbstractHttpServer {
public:
    struct Reply {
        // Passed as the HTTP status code; the body is always sent as text/plain, whatever it
        // holds.
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
    };
    using Handler = std::function<Reply(const QString &path, int requestNumber)>;

    // Makes "cert.pem" and "key.pem" in the folder; the certificate doubles as its own authority.
    static QString makeCertificate(const QString &folder)
    {
        const QString cert = QDir(folder).filePath(QStringLiteral("cert.pem"));
        const QString key = QDir(folder).filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                       QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert, QStringLiteral("-days"),
                       QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                       QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE")});
        // Returns an empty string if openssl runs longer than 30000 ms or exits with a nonzero
        // code; callers check for emptiness.
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            return {};
        return cert;
    }

    bool start(const QString &certPath)
    {
        QFile cert(certPath);
        // The key is looked for beside the certificate under the name makeCertificate gives it.
        QFile key(QFileInfo(certPath).dir().filePath(QStringLiteral("key.pem")));
        if (!cert.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
            return false;
        // The key is read as EC to match the prime256v1 key that makeCertificate creates; the TLS
        // setup has to happen before listening.
        sslSetup(QSslCertificate(cert.readAll(), QSsl::Pem), QSslKey(key.readAll(), QSsl::Ec, QSsl::Pem));
        // Port 0 lets the system choose a free port; listen returns 0 on failure, which start
        // reports as false.
        m_port = listen(QHostAddress::LocalHost, 0);
        return m_port != 0;
    }

    quint16 port() const { return m_port; }
    QString baseUrl() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_port); }

    Handler handler;
    // Grows in step with agents, so index i of both lists belongs to the same request.
    QStringList requests;     // paths, in the order they arrived
    QList<QByteArray> agents; // their User-Agent headers

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        const QString path = request.url().path();
        requests.append(path);
        agents.append(request.value("User-Agent"));
        // requestNumber is the count after appending, so the first request gets 1 and the second
        // gets 2.
        const Reply reply = handler ? handler(path, int(requests.size())) : Reply{404, "yok", {}};
        QHttpServerResponse response(QByteArray("text/plain"), reply.body,
                                     QHttpServerResponse::StatusCode(reply.status));
        for (const auto &[name, value] : reply.headers)
            response.setHeader(name, value);
        response.write(makeResponder(request, socket));
        // Every request is answered here and reported as handled, so missingHandler has nothing
        // left to do.
        return true;
    }
    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}

private:
    quint16 m_port = 0;
};

} // namespace efatura::test
