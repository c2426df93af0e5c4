#pragma once

// A real mail server for one test: Debian's Exim on a free loopback port, with a private configuration,
// spool and self-signed certificate in a temporary folder. It offers STARTTLS, takes a login (PLAIN or
// LOGIN) only over TLS and only mail from a signed-in client, and keeps what it accepts in its queue
// instead of delivering it. Stopped when the object goes away.
//
//   LoopbackMailServer server(u"fatura@ornekfilo.com.tr"_s, u"gizli"_s);
//   QVERIFY2(server.start(), qPrintable(server.errorString()));
//   ... send to 127.0.0.1:server.port() with STARTTLS, CA file server.caFile() ...
//   QCOMPARE(server.accepted().size(), 1);

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class LoopbackMailServer {
public:
    LoopbackMailServer(QString user, QString password);
    ~LoopbackMailServer();
    LoopbackMailServer(const LoopbackMailServer &) = delete;
    LoopbackMailServer &operator=(const LoopbackMailServer &) = delete;

    // False when Exim is not installed (errorString() says so) or did not come up.
    static bool installed();
    bool start();
    void stop();
    QString errorString() const { return m_error; }

    quint16 port() const { return m_port; }
    QString caFile() const; // the server's certificate, for the client to trust

    // A message the server accepted and queued.
    struct Message {
        QString sender;
        QStringList recipients;
        QString authenticatedAs; // the login the client used
        QString tlsCipher;       // empty when the mail came without TLS
        QByteArray raw;          // headers and body as the client sent them
    };
    QList<Message> accepted() const;

private:
    QString m_user;
    QString m_password;
    QTemporaryDir m_dir;
    quint16 m_port = 0;
    qint64 m_pid = 0;
    QString m_error;
};
