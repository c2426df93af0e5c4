// The SMTP mailer: message composition, the account from the parameter record, and sending over a real
// socket to the sandbox's SMTP sink, including the server's refusals and a dead server.
#include "SmtpSink.h"
#include "data/ParameterRecord.h"
#include "mail/CurlLibrary.h"
#include "mail/CurlWorker.h"
#include "mail/SmtpMailer.h"

#include <QCoroTask>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using namespace efatura::mail;
using efatura::sandbox::SmtpSink;

// Lets the Security enum serve as a data column in mailSsl_data.
Q_DECLARE_METATYPE(SmtpAccount::Security)

namespace {

// The subject has every Turkish special letter in both cases, so its encoded header must
// round-trip exactly. The body has a lone dot line that needs dot-stuffing. The fixed date makes
// the Date header predictable.
MailMessage invoiceMail()
{
    MailMessage m;
    m.fromAddress = u"fatura@ornekfilo.com.tr"_s;
    m.fromName = u"Örnek Filo Kiralama ve Turizm Ticaret A.Ş."_s;
    m.toAddress = u"muhasebe@alici.com.tr"_s;
    m.toName = u"Işıklı Gıda Şirketi"_s;
    m.subject = u"ZEF2024000000017 numaralı e-Faturanız (ğüşıöç ĞÜŞİÖÇ)"_s;
    m.body = u"Sayın Işıklı Gıda,\n\nFaturanız ektedir.\n.\nSaygılarımızla"_s;
    QByteArray pdf("%PDF-1.4\n");
    for (int i = 0; i < 5000; ++i)
        pdf += char(i * 7 % 256);
    m.attachments.append({u"6f1c2a4e-1111-4c3b-9d2e-0a1b2c3d4e5f.pdf"_s, u"application/pdf"_s, pdf});
    m.date = QDateTime(QDate(2024, 3, 5), QTime(9, 7));
    return m;
}

// A plain connection to the sink with no password; sendsToSink shows that no login is made with
// it. The 5 s timeout bounds a hung test.
SmtpAccount sinkAccount(const SmtpSink &sink)
{
    SmtpAccount a;
    a.host = u"127.0.0.1"_s;
    a.port = sink.port();
    a.address = u"fatura@ornekfilo.com.tr"_s;
    a.timeoutMs = 5000;
    return a;
}

// Blocks in a nested event loop until the mail is sent or refused.
Status send(const SmtpAccount &account, const MailMessage &message)
{
    return QCoro::waitFor(sendMail(account, message));
}

// /proc/self/maps lists every file mapped into this process, so libcurl shows up only after it has
// been loaded. The result is false if the file cannot be read.
bool libcurlMapped()
{
    QFile maps(u"/proc/self/maps"_s);
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libcurl.so.4");
}

} // namespace

class TestSmtp : public QObject {
    Q_OBJECT

private slots:
    void libcurlOpenedOnFirstSend();
    void missingLibcurl_data();
    void missingLibcurl();
    void composedMessageReadsBack();
    void composeRefusesBadInput_data();
    void composeRefusesBadInput();
    void mailSsl_data();
    void mailSsl();
    void accountFromParameters_data();
    void accountFromParameters();
    void sendsToSink();
    void authentication_data();
    void authentication();
    void serverRefusals_data();
    void serverRefusals();
    void deadServer();
    void silentServerTimesOut();
    void startTlsRequiredButNotOffered();
    void eventLoopRunsWhileSending();
};

// Runs first: the program starts without libcurl and opens it for the first mail.
void TestSmtp::libcurlOpenedOnFirstSend()
{
    // Qt Test runs private slots in the order they are declared, so this runs before any other
    // send and sees a process without libcurl.
    QVERIFY(!libcurlMapped());
    SmtpSink sink;
    QVERIFY(sink.listen());
    const Status sent = send(sinkAccount(sink), invoiceMail());
    QVERIFY2(sent.ok(), qPrintable(sent.ok() ? QString() : sent.error().fullText()));
    QCOMPARE(sink.mails().size(), 1);
    QVERIFY(libcurlMapped());
}

// One row names a path that does not exist. The other names a real library that loads but lacks
// the curl functions, so the detail names the first missing symbol, curl_easy_init.
void TestSmtp::missingLibcurl_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("detail");
    QTest::newRow("no such file") << u"/nonexistent/libcurl.so.4"_s
                                  << u"E-posta gönderilemedi: libcurl.so.4 kitaplığı yüklenemedi."_s
                                  << u"/nonexistent/libcurl.so.4"_s;
    // A library that loads but is not libcurl: the calls are missing, nothing is called blindly.
    QTest::newRow("not libcurl") << u"libz.so.1"_s
                                 << u"E-posta gönderilemedi: libz.so.1 kitaplığı eksik ya da uyumsuz."_s
                                 << u"curl_easy_init"_s;
}

void TestSmtp::missingLibcurl()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    QFETCH(QString, detail);
    SmtpSink sink;
    QVERIFY(sink.listen());
    // Points the loader at another file for the next send; an empty value goes back to the
    // system's libcurl.
    curlLibrary().useFile(file);
    const Status sent = send(sinkAccount(sink), invoiceMail());
    // The reset comes before the checks, because a failing QVERIFY returns from the test and would
    // otherwise leave the wrong library in place for later tests.
    curlLibrary().useFile({});
    QVERIFY(!sent.ok());
    QVERIFY2(sent.error().message.startsWith(message), qPrintable(sent.error().fullText()));
    QVERIFY2(sent.error().message.endsWith(u"libcurl4 paketinin kurulu olduğunu kontrol ediniz."_s),
             qPrintable(sent.error().fullText()));
    QVERIFY2(sent.error().detail.contains(detail), qPrintable(sent.error().detail));
    // The load failed before any connection was made, so the sink saw nothing.
    QCOMPARE(sink.mails().size(), 0);
    // Back to the system's libcurl: the next mail goes out.
    QVERIFY(send(sinkAccount(sink), invoiceMail()).ok());
    QCOMPARE(sink.mails().size(), 1);
}

// Checks the wire form against the SMTP rules and then decodes it back to the fields it came from.
void TestSmtp::composedMessageReadsBack()
{
    const MailMessage m = invoiceMail();
    auto composed = composeMessage(m);
    QVERIFY(composed.ok());
    const QByteArray raw = composed.value();
    // Nothing but 7-bit text with CR LF line ends, no line longer than 998.
    for (const char c : raw)
        QVERIFY(uchar(c) < 128);
    // Splitting on LF and requiring each non-empty piece to end in CR proves every line ends in CR
    // LF. The 998 limit counts the CR, so it is one byte stricter than the standard's bound.
    for (const QByteArray &line : raw.split('\n')) {
        QVERIFY(line.size() <= 998);
        QVERIFY(line.isEmpty() || line.endsWith('\r'));
    }
    // The fixed date of 5 March 2024 at 09:07 must come out as "Tue, 05 Mar 2024 09:07:00".
    QVERIFY2(raw.contains("Date: Tue, 05 Mar 2024 09:07:00"), raw.left(200).constData());
    const sandbox::MimeSummary s = sandbox::summarizeMime(raw);
    QCOMPARE(s.subject, m.subject);
    QVERIFY(s.from.contains(m.fromName));
    QVERIFY(s.from.contains(u"<fatura@ornekfilo.com.tr>"_s));
    QVERIFY(s.to.contains(m.toName));
    QCOMPARE(s.texts.size(), 1);
    // The body comes back with each LF turned into CR LF, and the lone dot line is restored after
    // dot-stuffing.
    QCOMPARE(s.texts.first(), QString(m.body).replace(u"\n"_s, u"\r\n"_s));
    QCOMPARE(s.attachments.size(), 1);
    QCOMPARE(s.attachments.first().fileName, m.attachments.first().fileName);
    QCOMPARE(s.attachments.first().contentType, u"application/pdf"_s);
    QCOMPARE(s.attachments.first().data, m.attachments.first().data);
}

// The recipient must be exactly one bare address. Any CR or LF in the address or the subject is
// refused, which keeps a second header such as Bcc out of the message.
void TestSmtp::composeRefusesBadInput_data()
{
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty recipient") << QString() << u"Fatura"_s << u"Alıcının e-posta adresi boş."_s;
    QTest::newRow("blank recipient") << u"   "_s << u"Fatura"_s << u"Alıcının e-posta adresi boş."_s;
    QTest::newRow("no domain") << u"muhasebe"_s << u"Fatura"_s << u"Alıcının e-posta adresi geçersiz"_s;
    QTest::newRow("two addresses") << u"a@b.com, c@d.com"_s << u"Fatura"_s << u"geçersiz"_s;
    QTest::newRow("header injection in address")
        << u"a@b.com\r\nBcc: x@y.com"_s << u"Fatura"_s << u"geçersiz"_s;
    QTest::newRow("angle brackets") << u"<a@b.com>"_s << u"Fatura"_s << u"geçersiz"_s;
    QTest::newRow("header injection in subject")
        << u"a@b.com"_s << u"Fatura\r\nBcc: x@y.com"_s << u"E-posta başlığında satır sonu olamaz."_s;
}

// Only the recipient and subject vary; the rest of the mail is valid, so the error comes from
// those two fields.
void TestSmtp::composeRefusesBadInput()
{
    QFETCH(QString, to);
    QFETCH(QString, subject);
    QFETCH(QString, message);
    MailMessage m = invoiceMail();
    m.toAddress = to;
    m.subject = subject;
    auto composed = composeMessage(m);
    QVERIFY(!composed.ok());
    QVERIFY2(composed.error().message.contains(message), qPrintable(composed.error().message));
}

// The MAIL_SSL text and the port together give the security. "false", empty and "Hayır" mean none.
// "true" gives STARTTLS on 587 and implicit TLS on 465. "SSL" on 465 gives implicit TLS, while an
// explicit "STARTTLS" wins even on 465. Surrounding spaces are trimmed, as " Evet " shows. An
// unknown word gives no value at all.
void TestSmtp::mailSsl_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("known");
    QTest::addColumn<SmtpAccount::Security>("security");
    using S = SmtpAccount::Security;
    QTest::newRow("false") << u"false"_s << 25 << true << S::None;
    QTest::newRow("empty") << QString() << 25 << true << S::None;
    QTest::newRow("Hayır") << u"Hayır"_s << 25 << true << S::None;
    QTest::newRow("true on 587") << u"true"_s << 587 << true << S::StartTls;
    QTest::newRow("TRUE on 465") << u"TRUE"_s << 465 << true << S::Tls;
    QTest::newRow("SSL on 465") << u"SSL"_s << 465 << true << S::Tls;
    QTest::newRow("STARTTLS on 465") << u"STARTTLS"_s << 465 << true << S::StartTls;
    QTest::newRow("Evet") << u" Evet "_s << 25 << true << S::StartTls;
    QTest::newRow("unknown") << u"belki"_s << 25 << false << S::None;
}

// The security is compared only when the value was recognised; otherwise the optional must be
// empty.
void TestSmtp::mailSsl()
{
    QFETCH(QString, value);
    QFETCH(int, port);
    QFETCH(bool, known);
    QFETCH(SmtpAccount::Security, security);
    const auto parsed = parseMailSsl(value, port);
    QCOMPARE(parsed.has_value(), known);
    if (known)
        QCOMPARE(*parsed, security);
}

// Port 0 with "true" falls back to 587 under the smtp scheme; "SSL" on 465 uses smtps; an IPv6
// host gets brackets. Each error row expects the name of the parameter or the field at fault in
// the error text.
void TestSmtp::accountFromParameters_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("ssl");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("url");     // empty: an error is expected
    QTest::addColumn<QString>("message"); // part of the error
    QTest::newRow("demo") << u"127.0.0.1"_s << 2525 << u"false"_s << u"fatura@ornekfilo.com.tr"_s
                          << u"smtp://127.0.0.1:2525"_s << QString();
    QTest::newRow("smtps default port") << u"smtp.ornek.com"_s << 0 << u"true"_s << u"a@ornek.com"_s
                                        << u"smtp://smtp.ornek.com:587"_s << QString();
    QTest::newRow("implicit tls") << u"smtp.ornek.com"_s << 465 << u"SSL"_s << u"a@ornek.com"_s
                                  << u"smtps://smtp.ornek.com:465"_s << QString();
    QTest::newRow("ipv6") << u"::1"_s << 25 << u"false"_s << u"a@ornek.com"_s << u"smtp://[::1]:25"_s
                          << QString();
    QTest::newRow("no host") << QString() << 25 << u"false"_s << u"a@ornek.com"_s << QString() << u"SMTP"_s;
    QTest::newRow("no sender") << u"smtp.ornek.com"_s << 25 << u"false"_s << QString() << QString()
                               << u"EPOSTA"_s;
    QTest::newRow("bad sender") << u"smtp.ornek.com"_s << 25 << u"false"_s << u"fatura"_s << QString()
                                << u"gönderen e-posta adresi geçersiz"_s;
    QTest::newRow("bad ssl") << u"smtp.ornek.com"_s << 25 << u"bazen"_s << u"a@ornek.com"_s << QString()
                             << u"MAIL_SSL"_s;
    QTest::newRow("host with path") << u"smtp.ornek.com/x"_s << 25 << u"false"_s << u"a@ornek.com"_s
                                    << QString() << u"SMTP sunucusu geçersiz"_s;
}

void TestSmtp::accountFromParameters()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, ssl);
    QFETCH(QString, address);
    QFETCH(QString, url);
    QFETCH(QString, message);
    // Fills the same keys the program reads, with PAROLA as the password, so this tests the
    // mapping from parameter names.
    ParameterRecord record;
    record.set(u"SMTP_HOST"_s, host);
    record.set(u"SMTP_PORT"_s, port);
    record.set(u"MAIL_SSL"_s, ssl);
    record.set(u"EPOSTA"_s, address);
    record.set(u"PAROLA"_s, u"gizli"_s);
    auto account = SmtpAccount::fromParameters(record);
    // An empty url column marks a row where the account must be refused.
    if (url.isEmpty()) {
        QVERIFY(!account.ok());
        QVERIFY2(account.error().fullText().contains(message), qPrintable(account.error().fullText()));
        return;
    }
    QVERIFY2(account.ok(), qPrintable(account.ok() ? QString() : account.error().fullText()));
    QCOMPARE(account->url(), url);
    QCOMPARE(account->password, u"gizli"_s);
}

// The mail goes to the sink over a real socket, and the sink's JSON view decodes it again on the
// other side.
void TestSmtp::sendsToSink()
{
    SmtpSink sink;
    QVERIFY(sink.listen());
    const MailMessage m = invoiceMail();
    const Status sent = send(sinkAccount(sink), m);
    QVERIFY2(sent.ok(), qPrintable(sent.ok() ? QString() : sent.error().fullText()));
    QCOMPARE(sink.mails().size(), 1);
    const SmtpSink::Mail &mail = sink.mails().first();
    QCOMPARE(mail.from, m.fromAddress);
    QCOMPARE(mail.recipients, QStringList{m.toAddress});
    QVERIFY(mail.authUser.isEmpty());
    const QJsonObject json = SmtpSink::toJson(mail);
    QCOMPARE(json[u"subject"_s].toString(), m.subject);
    const QJsonObject attachment = json[u"attachments"_s].toArray().first().toObject();
    QCOMPARE(QByteArray::fromBase64(attachment[u"base64"_s].toString().toLatin1()),
             m.attachments.first().data);
    // A body line of a single dot went through the dot-stuffing both ways.
    QVERIFY(json[u"texts"_s].toArray().first().toString().contains(u"\r\n.\r\n"_s));
    // After the send completes, no curl transfer may still be running.
    QCOMPARE(runningTransfers(), 0);
}

void TestSmtp::authentication_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("right password") << u"doğru-parola"_s << true;
    QTest::newRow("wrong password") << u"yanlış"_s << false;
    QTest::newRow("no password") << QString() << false;
}

// The sink requires a login. With no password the client does not sign in, so the sink refuses the
// mail with 530. A wrong password gets 535 at the login step.
void TestSmtp::authentication()
{
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    SmtpSink sink;
    sink.setCredentials(u"fatura@ornekfilo.com.tr"_s, u"doğru-parola"_s);
    QVERIFY(sink.listen());
    SmtpAccount account = sinkAccount(sink);
    account.password = password;
    const Status sent = send(account, invoiceMail());
    QCOMPARE(sent.ok(), accepted);
    if (accepted) {
        QCOMPARE(sink.mails().size(), 1);
        QCOMPARE(sink.mails().first().authUser, u"fatura@ornekfilo.com.tr"_s);
    } else {
        QCOMPARE(sink.mails().size(), 0);
        QVERIFY(!sent.error().message.isEmpty());
        // Turkish, saying where the account is edited, with the server's own reply beside it.
        if (!password.isEmpty())
            QVERIFY2(
                sent.error().message.startsWith(
                    u"Posta sunucusu kullanıcı adını veya parolayı kabul etmedi. Parametreler penceresinin "
                    "\"E-Posta Hesabı\" sayfasında e-posta adresini ve parolasını kontrol ediniz."_s),
                qPrintable(sent.error().fullText()));
        else
            QVERIFY2(sent.error().message.contains(u"530"_s), qPrintable(sent.error().fullText()));
        // The detail quotes the server's reply code, which tells a missing login apart from a
        // wrong one.
        QVERIFY2(sent.error().detail.startsWith(u"Sunucunun yanıtı: "_s +
                                                (password.isEmpty() ? u"530"_s : u"535"_s)),
                 qPrintable(sent.error().detail));
    }
}

// Fault is stored as an int and cast back, so it needs no meta-type registration. A dropped
// connection gives no reply, so its detail is empty.
void TestSmtp::serverRefusals_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("reply"); // the server's reply in the detail; empty: it said nothing
    QTest::newRow("recipient refused")
        << int(SmtpSink::Fault::RejectRecipient) << u"Posta sunucusu iletiyi kabul etmedi (SMTP 550)."_s
        << u"550 5.1.1"_s;
    QTest::newRow("data refused") << int(SmtpSink::Fault::RejectData)
                                  << u"Posta sunucusu iletiyi kabul etmedi (SMTP 554)."_s << u"554"_s;
    QTest::newRow("connection dropped")
        << int(SmtpSink::Fault::Drop) << u"Posta sunucusuyla bağlantı koptu"_s << QString();
}

void TestSmtp::serverRefusals()
{
    QFETCH(int, fault);
    QFETCH(QString, message);
    QFETCH(QString, reply);
    SmtpSink sink;
    sink.setFault(SmtpSink::Fault(fault));
    QVERIFY(sink.listen());
    const Status sent = send(sinkAccount(sink), invoiceMail());
    QVERIFY(!sent.ok());
    QVERIFY2(sent.error().message.startsWith(message), qPrintable(sent.error().fullText()));
    // What to check is said in every case.
    QVERIFY2(sent.error().message.contains(u"kontrol ediniz"_s), qPrintable(sent.error().fullText()));
    if (reply.isEmpty())
        QCOMPARE(sent.error().detail, QString());
    else
        QVERIFY2(sent.error().detail.startsWith(u"Sunucunun yanıtı: "_s + reply),
                 qPrintable(sent.error().detail));
    QCOMPARE(sink.mails().size(), 0);
}

// The probe takes a free loopback port and closes it at the end of the block, so nothing listens
// there and the connection is refused at once.
void TestSmtp::deadServer()
{
    quint16 port;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    SmtpAccount account;
    account.host = u"127.0.0.1"_s;
    account.port = port;
    account.address = u"fatura@ornekfilo.com.tr"_s;
    const Status sent = send(account, invoiceMail());
    QVERIFY(!sent.ok());
    // The message names the exact host and port that were tried, filled in from the probed port.
    QCOMPARE(sent.error().message,
             u"Posta sunucusuna bağlanılamadı (127.0.0.1:%1). Parametreler penceresinin "
             "\"E-Posta Hesabı\" sayfasında SMTP sunucusunu ve portunu kontrol ediniz."_s.arg(port));
    QCOMPARE(sent.error().detail, QString());
}

// A 400 ms timeout against a server that never greets; the 5 s ceiling shows the account's timeout
// ended the wait.
void TestSmtp::silentServerTimesOut()
{
    QTcpServer silent; // accepts and never greets
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    SmtpAccount account;
    account.host = u"127.0.0.1"_s;
    account.port = silent.serverPort();
    account.address = u"fatura@ornekfilo.com.tr"_s;
    account.timeoutMs = 400;
    QElapsedTimer t;
    t.start();
    const Status sent = send(account, invoiceMail());
    QVERIFY(!sent.ok());
    QVERIFY2(sent.error().message.contains(u"zamanında yanıt vermedi"_s),
             qPrintable(sent.error().fullText()));
    QVERIFY(t.elapsed() < 5000);
}

// The sink offers no STARTTLS, and an account that asks for it must fail naming STARTTLS instead
// of going on in plain text, so nothing is delivered.
void TestSmtp::startTlsRequiredButNotOffered()
{
    SmtpSink sink;
    QVERIFY(sink.listen());
    SmtpAccount account = sinkAccount(sink);
    account.security = SmtpAccount::Security::StartTls;
    const Status sent = send(account, invoiceMail());
    QVERIFY(!sent.ok());
    QVERIFY2(sent.error().message.contains(u"STARTTLS"_s), qPrintable(sent.error().fullText()));
    QCOMPARE(sink.mails().size(), 0);
}

void TestSmtp::eventLoopRunsWhileSending()
{
    // Two mails side by side while a timer keeps ticking: nothing waits for the socket.
    SmtpSink sink;
    QVERIFY(sink.listen());
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
    // A 1 ms timer can tick only while the event loop runs, so the tick count shows that the sends
    // did not block it.
    timer.start(1);
    MailMessage big = invoiceMail();
    // An 8 MiB attachment keeps the first transfer busy long enough for the timer to tick.
    big.attachments.first().data = QByteArray(8 * 1024 * 1024, 'x');
    auto first = sendMail(sinkAccount(sink), big);
    // Both sends are started before either is awaited, so they run side by side against the same
    // sink.
    auto second = sendMail(sinkAccount(sink), invoiceMail());
    const Status a = QCoro::waitFor(std::move(first));
    const Status b = QCoro::waitFor(std::move(second));
    QVERIFY(a.ok());
    QVERIFY(b.ok());
    QCOMPARE(sink.mails().size(), 2);
    // More than three ticks means the event loop kept turning during the transfers.
    QVERIFY2(ticks > 3, qPrintable(QString::number(ticks)));
}

// Runs the tests under a QCoreApplication with no GUI.
QTEST_GUILESS_MAIN(TestSmtp)
#include "tst_smtp.moc"
