// The mailer against a real mail server on loopback (Exim, as a firm's own server would be set up:
// STARTTLS, a login only over TLS, no mail from a client that has not signed in): what it accepts arrives
// whole, and what it refuses comes back as a Turkish message that says what to check, with the server's
// own reply beside it.
#include "LoopbackMailServer.h"
#include "SmtpSink.h"
#include "mail/SmtpMailer.h"

#include <QCoroTask>
#include <QtTest>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using namespace efatura::mail;

// Registers the enum with Qt's meta-type system so it can be a column type in refusals_data and be
// read back with QFETCH.
Q_DECLARE_METATYPE(SmtpAccount::Security)

namespace {

const QString kUser = u"fatura@ornekfilo.com.tr"_s;
// The password holds a non-ASCII letter and a space, so a login only works if the client sends it
// byte for byte; the server in initTestCase is built with this same value.
const QString kPassword = u"Gizli-Şifre 1"_s;

// The body has a line holding only a dot, which would end the SMTP DATA phase early unless it is
// dot-stuffed. The attachment is a PDF header followed by 20000 bytes that cycle through every
// byte value, so any re-encoding that changes a byte fails the comparison.
MailMessage invoiceMail()
{
    MailMessage m;
    m.fromAddress = kUser;
    m.fromName = u"Örnek Filo Kiralama ve Turizm Ticaret A.Ş."_s;
    m.toAddress = u"muhasebe@alici.com.tr"_s;
    m.toName = u"Işıklı Gıda Şirketi"_s;
    m.subject = u"ZEF2024000000017 numaralı e-Faturanız"_s;
    m.body = u"Sayın Işıklı Gıda,\n\nFaturanız ektedir.\n.\nSaygılarımızla"_s;
    QByteArray pdf("%PDF-1.4\n");
    for (int i = 0; i < 20000; ++i)
        pdf += char(i * 13 % 256);
    m.attachments.append({u"6f1c2a4e-1111-4c3b-9d2e-0a1b2c3d4e5f.pdf"_s, u"application/pdf"_s, pdf});
    return m;
}

} // namespace

class TestMailServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void invoiceArrivesWhole();
    void testMailToOwnAddress();
    void refusals_data();
    void refusals();

private:
    SmtpAccount account() const;

    std::unique_ptr<LoopbackMailServer> m_server;
};

// The starting account for every test: STARTTLS to the loopback server, signed in as kUser,
// trusting the server's own certificate through caFile. m_server must already be started, which
// initTestCase guarantees before any test slot runs.
SmtpAccount TestMailServer::account() const
{
    SmtpAccount a;
    a.host = u"localhost"_s;
    a.port = m_server->port();
    a.security = SmtpAccount::Security::StartTls;
    a.address = kUser;
    a.password = kPassword;
    a.caFile = m_server->caFile();
    a.timeoutMs = 10000;
    return a;
}

void TestMailServer::initTestCase()
{
    // A skip in initTestCase skips every test in the class, so a machine without Exim or without
    // root reports skips rather than failures.
    if (!LoopbackMailServer::installed())
        QSKIP("exim4 is not installed; scripts/setup installs exim4-daemon-light");
    if (::geteuid() != 0)
        QSKIP("the loopback mail server runs as root (as scripts/test does on CI)");
    m_server = std::make_unique<LoopbackMailServer>(kUser, kPassword);
    // If the server does not come up, the run stops here and errorString() says why.
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
}

void TestMailServer::cleanupTestCase()
{
    // Resetting the pointer destroys the server, which stops it before the test application exits.
    m_server.reset();
}

void TestMailServer::invoiceArrivesWhole()
{
    // The server's queue is shared by all tests in the class, so each test counts the mails
    // already there and expects exactly one more.
    const qsizetype before = m_server->accepted().size();
    const MailMessage m = invoiceMail();
    // QCoro::waitFor runs an event loop until the send coroutine finishes, so the result is ready
    // on the next line.
    const Status sent = QCoro::waitFor(sendMail(account(), m));
    // The error text is built only when the send failed, because only then is there an error to
    // read.
    QVERIFY2(sent.ok(), qPrintable(sent.ok() ? QString() : sent.error().fullText()));
    const QList<LoopbackMailServer::Message> accepted = m_server->accepted();
    QCOMPARE(accepted.size(), before + 1);
    const LoopbackMailServer::Message &mail = accepted.last();
    QCOMPARE(mail.sender, kUser);
    QCOMPARE(mail.recipients, QStringList{m.toAddress});
    QCOMPARE(mail.authenticatedAs, kUser);
    // An empty cipher would mean the mail came over plain text, so this proves STARTTLS was really
    // used.
    QVERIFY2(!mail.tlsCipher.isEmpty(), "the mail came without TLS");
    // Parses the queued raw message back into subject, sender and attachments, so the check also
    // covers the MIME encoding, not only the delivery.
    const sandbox::MimeSummary s = sandbox::summarizeMime(mail.raw);
    QCOMPARE(s.subject, m.subject);
    QVERIFY(s.from.contains(m.fromName));
    QCOMPARE(s.attachments.size(), 1);
    QCOMPARE(s.attachments.first().fileName, m.attachments.first().fileName);
    QCOMPARE(s.attachments.first().data, m.attachments.first().data);
}

// testMessage builds its mail from the account itself; the checks show it goes to the account's
// own address and carries the fixed test subject.
void TestMailServer::testMailToOwnAddress()
{
    const qsizetype before = m_server->accepted().size();
    const SmtpAccount a = account();
    const Status sent = QCoro::waitFor(sendMail(a, testMessage(a, u"Örnek Filo A.Ş."_s)));
    QVERIFY2(sent.ok(), qPrintable(sent.ok() ? QString() : sent.error().fullText()));
    const QList<LoopbackMailServer::Message> accepted = m_server->accepted();
    QCOMPARE(accepted.size(), before + 1);
    QCOMPARE(accepted.last().recipients, QStringList{kUser});
    QCOMPARE(sandbox::summarizeMime(accepted.last().raw).subject, u"E-Fatura deneme postası"_s);
}

// Each row changes one thing in an otherwise working account. Wrong password gets 535. No password
// means no login, so the server refuses the mail itself with 550. Security None gets no login
// without TLS, so it also ends in 550. Without the CA file, or with TLS from the first byte, the
// TLS handshake fails before any SMTP reply, so the detail must stay empty.
void TestMailServer::refusals_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<SmtpAccount::Security>("security");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QString>("message"); // the start of the message
    QTest::addColumn<QString>("check");   // what the message tells the user to check
    QTest::addColumn<QString>("reply");   // the server's reply in the detail; empty: none

    const auto startTls = SmtpAccount::Security::StartTls;
    QTest::newRow("wrong password") << u"yanlış"_s << startTls << true
                                    << u"Posta sunucusu kullanıcı adını veya parolayı kabul etmedi."_s
                                    << u"e-posta adresini ve parolasını kontrol ediniz"_s << u"535"_s;
    QTest::newRow("no password") << QString() << startTls << true
                                 << u"Posta sunucusu iletiyi kabul etmedi (SMTP 550)."_s
                                 << u"gönderme iznini kontrol ediniz"_s << u"550 Authentication required"_s;
    QTest::newRow("plain where the login needs TLS")
        << kPassword << SmtpAccount::Security::None << true << u"Posta sunucusu"_s << u"kontrol ediniz"_s
        << u"550"_s;
    QTest::newRow("certificate not trusted")
        << kPassword << startTls << false << u"Posta sunucusunun sertifikası doğrulanamadı"_s << u"ca_file"_s
        << QString();
    QTest::newRow("TLS from the first byte on a STARTTLS port")
        << kPassword << SmtpAccount::Security::Tls << true << u"Posta sunucusu"_s
        << u"güvenli bağlantı ayarını"_s << QString();
}

void TestMailServer::refusals()
{
    QFETCH(QString, password);
    QFETCH(SmtpAccount::Security, security);
    QFETCH(bool, trusted);
    QFETCH(QString, message);
    QFETCH(QString, check);
    QFETCH(QString, reply);
    const qsizetype before = m_server->accepted().size();
    SmtpAccount a = account();
    a.password = password;
    a.security = security;
    // Without caFile the client has nothing that lets it verify the server's self-signed
    // certificate, which is the failure this row expects.
    if (!trusted)
        a.caFile.clear();
    const Status sent = QCoro::waitFor(sendMail(a, invoiceMail()));
    QVERIFY(!sent.ok());
    const Error &e = sent.error();
    QVERIFY2(e.message.startsWith(message), qPrintable(e.fullText()));
    QVERIFY2(e.message.contains(check), qPrintable(e.fullText()));
    // An empty reply column means the server said nothing that could be quoted, so the detail must
    // be empty too.
    if (reply.isEmpty())
        QVERIFY2(e.detail.isEmpty(), qPrintable(e.detail));
    else
        QVERIFY2(e.detail.startsWith(u"Sunucunun yanıtı: "_s) && e.detail.contains(reply),
                 qPrintable(e.detail));
    // Nothing of libcurl's English reaches the user.
    for (const QString &english : {u"Login denied"_s, u"Couldn't"_s, u"Failed"_s, u"certificate"_s})
        QVERIFY2(!e.fullText().contains(english), qPrintable(e.fullText()));
    // No refused attempt may leave a mail in the server's queue.
    QCOMPARE(m_server->accepted().size(), before);
}

// Builds a QCoreApplication with no GUI, so the test runs without a display.
QTEST_GUILESS_MAIN(TestMailServer)
#include "tst_mailserver.moc"
