// efatura-cli pdf and mail against the sandbox, its SMTP sink and the database.
#include "TestAwait.h"
#include "TestCli.h"
#include "TestDatabase.h"
#include "TestPaths.h"
#include "TestSandbox.h"
#include "demo/DemoCatalog.h"
#include "workflows/ListValues.h"
#include "workflows/SentInvoices.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using Run = efatura::test::CliRun;
using efatura::test::TestDatabase;
using efatura::test::TestSandbox;
using Sent = TestSandbox::Sent;

namespace {

// Tests the efatura-cli pdf, mail, get html and cancel commands end to end. Each command runs as a
// separate process against a sandbox integrator (plain HTTP, with its SMTP sink on) and a test
// database. initTestCase builds one shared state for all tests: company parameters that point mail
// at the sink, one sent e-Fatura and one sent e-Arşiv sample with their database rows, and a
// settings file that cli() passes by default. Before each test acts, it clears the sandbox's
// calls, mails or faults, so every assertion sees only that test's traffic. failures puts
// SMTP_PORT back after each row, and cancelWithoutOptions sends its own documents so the shared
// samples stay uncancelled.
TestSandbox::Options sandboxOptions()
{
    TestSandbox::Options o;
    o.https = false;
    o.smtp = true;
    return o;
}

} // namespace

// QtTest runs these slots in declaration order, and each _data slot supplies the rows of the slot
// that follows it.
class TestSentCli : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void pdfBothKinds_data();
    void pdfBothKinds();
    void mailBothKinds();
    void failures_data();
    void failures();
    void getAsksAsTheViewer_data();
    void getAsksAsTheViewer();
    void cancelWithoutOptions_data();
    void cancelWithoutOptions();

private:
    Run cli(const QStringList &args, const QString &settings = QString());
    Sent send(bool earsiv);

    // The database and sandbox objects are only built here; initTestCase creates the database and
    // starts the sandbox.
    TestDatabase m_db{u"sentcli"_s};
    TestSandbox m_sandbox{sandboxOptions()};
    // Holds the settings file, the program folder and every output file; QTemporaryDir removes it
    // when the test object is destroyed.
    QTemporaryDir m_dir;
    QString m_settings;
    // Sent once in initTestCase and reused by pdf, mail, failures and get, so none of those tests
    // may cancel or alter them.
    Sent m_efatura;
    Sent m_earsiv;
};

// Sends a sample through the sandbox. For e-Fatura only, it also writes the e_fatura queue row
// under E_ID EF-1, and the mail test expects its EMAIL as the receiver. The row is skipped when
// the send returned no UUID, and initTestCase then fails on its check.
Sent TestSentCli::send(bool earsiv)
{
    const Sent s = m_sandbox.sendSample(earsiv);
    // What the send run writes: the header's UUID and number, the queue row's envelope and address.
    if (!earsiv && !s.uuid.isEmpty())
        (void)TestDatabase::exec(
            u"INSERT INTO e_fatura (E_ID, EMAIL, G_ETT, DURUM_KODU, GONDERIM_TARIH) VALUES "
            u"('EF-1', 'muhasebe@isikli.com.tr', :g, '4', CURDATE())"_s,
            {{u":g"_s, s.envelope}});
    return s;
}

void TestSentCli::initTestCase()
{
    // Skips the whole case rather than failing when no database is reachable.
    if (!TestDatabase::available())
        QSKIP("needs the database that scripts/test starts");
    QVERIFY(m_db.create().ok());
    QVERIFY2(m_sandbox.start(), qPrintable(m_sandbox.errorString()));
    const auto c = TestSandbox::demoCredentials();
    // The CLI takes its mail server from this row: failures makes the server unreachable by
    // rewriting SMTP_PORT here.
    QVERIFY(TestDatabase::exec(
                u"INSERT INTO parametreler (E_KULLANICIKODU, E_KULLANICIADI, E_PAROLA, E_FIRMA_ADI, "
                u"E_FIRMAMAIL, EPOSTA, SMTP_HOST, SMTP_PORT, MAIL_SSL) VALUES (:k, :u, :p, :f, "
                u"'fatura@ornekfilo.com.tr', 'fatura@ornekfilo.com.tr', '127.0.0.1', :port, 'false')"_s,
                {{u":k"_s, c.CorporateCode},
                 {u":u"_s, c.LoginName},
                 {u":p"_s, c.Password},
                 {u":f"_s, demo::firm().name},
                 {u":port"_s, m_sandbox.smtpPort()}})
                .ok());
    m_efatura = send(false);
    m_earsiv = send(true);
    // Checked before the headers are written, so no fatura_ust row is stored with an empty
    // GIB_UUID.
    QVERIFY(!m_efatura.uuid.isEmpty() && !m_earsiv.uuid.isEmpty());
    // Writes a fatura_ust row with REFNO and E_ID equal to eid, GIB_UUID as the sample's UUID,
    // LOGO_EVRAKNO as its number and E_FATFLAG as flag. get and cancel read the kind from this row
    // when no --kind is given.
    const auto header = [](const QString &eid, const Sent &s, const QString &flag) {
        return TestDatabase::exec(
            u"INSERT INTO fatura_ust (REFNO, SAAT, E_ID, HESAP_KODU, HESAP_ADI, ADRES, POSTAKODU, VDAIRE, "
            u"VNO, "
            u"ACIKLAMA, TOPLAMTUTAR, ISKTUTAR, KDVTUTAR, GENELTOPLAM, F_EPOSTA, GIB_UUID, LOGO_EVRAKNO, "
            u"E_FATFLAG) "
            u"VALUES (:e, '10:00:00', :e, '120.1', 'Alıcı', 'Adres', '34000', 'Kadıköy', '1', '', 100, 0, "
            u"20, "
            u"120, 'kisi@ornek.com.tr', :uuid, :id, :flag)"_s,
            {{u":e"_s, eid}, {u":uuid"_s, s.uuid}, {u":id"_s, s.id}, {u":flag"_s, flag}});
    };
    // EF-1 matches the queue row written in send, which links the header to the envelope and the
    // address.
    QVERIFY(header(u"EF-1"_s, m_efatura, u"1"_s).ok());
    QVERIFY(header(u"EA-1"_s, m_earsiv, u"0"_s).ok());

    // Starts from the sandbox's endpoints and sets the waits to zero and the mail timeout to 10 s,
    // so no run lingers. Updates are disabled.
    Settings s = m_sandbox.settings();
    s.database = m_db.settings();
    s.paths.programFolder = m_dir.filePath(u"program"_s);
    s.waits.pdfMs = 0;
    s.waits.viewMs = 0;
    s.mail.timeoutS = 10;
    s.update.enabled = false;
    m_settings = m_dir.filePath(u"efatura.ini"_s);
    QVERIFY(s.save(m_settings).ok());
}

// An empty settings argument means the shared file; failures always passes an empty one.
Run TestSentCli::cli(const QStringList &args, const QString &settings)
{
    return test::runCli(settings.isEmpty() ? m_settings : settings, args);
}

void TestSentCli::pdfBothKinds_data()
{
    QTest::addColumn<bool>("earsiv");
    QTest::newRow("e-Fatura") << false;
    QTest::newRow("e-Arşiv") << true;
}

// Checks the JSON result, the PDF bytes and the operation called for each kind, then a plain run
// whose --number tries to climb out of the folder.
void TestSentCli::pdfBothKinds()
{
    QFETCH(bool, earsiv);
    const Sent &s = earsiv ? m_earsiv : m_efatura;
    m_sandbox.clearCalls();
    const QString out = m_dir.filePath(earsiv ? u"pdf-a"_s : u"pdf-f"_s);
    const Run r = cli({u"--json"_s, u"pdf"_s, s.uuid, u"--out"_s, out});
    QVERIFY2(r.code == 0, r.err.constData());
    // For number X and out …/pdf-f, the expected file is …/pdf-f/X.pdf.
    QCOMPARE(r.json().value(u"file"_s).toString(), QDir(out).filePath(s.id + u".pdf"_s));
    QCOMPARE(r.json().value(u"kind"_s).toString(), earsiv ? u"earsiv"_s : u"efatura"_s);
    QFile f(QDir(out).filePath(s.id + u".pdf"_s));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().startsWith("%PDF-"));
    QCOMPARE(m_sandbox.calls().last().toObject().value(u"operation"_s).toString(),
             earsiv ? u"GetEArchiveInvoice"_s : u"GetInvoicePDF"_s);

    // Without --json: the file's path, and a document unknown to the database by its kind and number.
    const Run plain = cli({u"pdf"_s, s.uuid, u"--out"_s, out, u"--number"_s, u"../KOPYA"_s});
    QCOMPARE(plain.code, 0);
    // Without --json, stdout holds only the written path plus a newline, which trimmed() removes.
    const QFileInfo written(QString::fromUtf8(plain.out).trimmed());
    QVERIFY(written.exists());
    QCOMPARE(written.absolutePath(), QFileInfo(out).absoluteFilePath()); // the number cannot leave the folder
    QVERIFY(written.fileName().endsWith(u"KOPYA.pdf"_s));
}

// e-Fatura mail goes out through the SMTP sink to the queue row's address; e-Arşiv mail with --to
// goes through the integrator's outbox.
void TestSentCli::mailBothKinds()
{
    m_sandbox.clearSmtpMails();
    const Run efatura = cli({u"--json"_s, u"mail"_s, m_efatura.uuid});
    QVERIFY2(efatura.code == 0, efatura.err.constData());
    QCOMPARE(efatura.json().value(u"receiver"_s).toString(), u"muhasebe@isikli.com.tr"_s);
    const QJsonArray mails = m_sandbox.smtpMails();
    QCOMPARE(mails.size(), 1);
    QVERIFY(mails.first().toObject().value(u"subject"_s).toString().contains(m_efatura.id));
    QFile attachment(efatura.json().value(u"attachment"_s).toString());
    QVERIFY(attachment.open(QIODevice::ReadOnly));
    // The sink stores attachments as base64; once decoded, they must match the file the CLI
    // reported byte for byte.
    QCOMPARE(QByteArray::fromBase64(mails.first()
                                        .toObject()
                                        .value(u"attachments"_s)
                                        .toArray()
                                        .first()
                                        .toObject()
                                        .value(u"base64"_s)
                                        .toString()
                                        .toLatin1()),
             attachment.readAll());

    // The outbox is not cleared, so the count taken before the run isolates this one mail.
    const int before = m_sandbox.outbox().size();
    const Run earsiv = cli({u"mail"_s, m_earsiv.uuid, u"--to"_s, u"baska@ornek.com.tr"_s});
    QVERIFY2(earsiv.code == 0, earsiv.err.constData());
    QVERIFY(QString::fromUtf8(earsiv.out).startsWith(u"Mail Gönderildi: "_s + m_earsiv.id));
    QCOMPARE(m_sandbox.outbox().size(), before + 1);
    QCOMPARE(m_sandbox.outbox().last().toObject().value(u"receiver"_s).toString(), u"baska@ornek.com.tr"_s);
    // Still one mail: the e-Arşiv mail did not pass through the SMTP sink.
    QCOMPARE(m_sandbox.smtpMails().size(), 1);
}

// Exit code 2 marks usage, input or connection errors, and 1 marks a refusal by the mail server or
// integrator. EFATURA, EARSIV and OUT are placeholders that failures replaces with the sample
// UUIDs and a path in m_dir.
void TestSentCli::failures_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("setup"); // "smtp-refuses", "smtp-down", "integrator-refuses"
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    // A well-formed UUID that neither the database nor the sandbox knows, so the kind must come
    // from --kind.
    const QString unknown = u"FFFFFFFF-0000-4C3B-9D2E-0A1B2C3D4E5F"_s;
    QTest::newRow("no --out") << QStringList{u"pdf"_s, unknown} << QString() << 2 << u"Kullanım"_s;
    QTest::newRow("bad kind") << QStringList{u"mail"_s, unknown, u"--kind"_s, u"fatura"_s} << QString() << 2
                              << u"Kullanım"_s;
    // A path-like id is rejected as an invalid invoice id, with exit code 2.
    QTest::newRow("bad UUID") << QStringList{u"mail"_s, u"../x"_s} << QString() << 2
                              << u"Geçersiz fatura kimliği"_s;
    QTest::newRow("unknown without kind") << QStringList{u"mail"_s, unknown} << QString() << 2 << u"--kind"_s;
    QTest::newRow("no address") << QStringList{u"mail"_s, unknown, u"--kind"_s, u"earsiv"_s} << QString() << 2
                                << u"e-posta adresi kayıtlı değil"_s;
    QTest::newRow("mail server refuses")
        << QStringList{u"mail"_s, u"EFATURA"_s} << u"smtp-refuses"_s << 1 << u"SMTP 550"_s;
    QTest::newRow("mail server down")
        << QStringList{u"mail"_s, u"EFATURA"_s} << u"smtp-down"_s << 2 << u"Posta sunucusuna bağlanılamadı"_s;
    QTest::newRow("integrator refuses")
        << QStringList{u"mail"_s, u"EARSIV"_s} << u"integrator-refuses"_s << 1 << u"Mail Gönderilemedi"_s;
    QTest::newRow("pdf refused") << QStringList{u"pdf"_s, u"EFATURA"_s, u"--out"_s, u"OUT"_s}
                                 << u"pdf-refused"_s << 1 << u"PDF kaydedilemedi"_s;
}

// Every row starts by clearing injected faults and setting the SMTP fault back to none, so a fault
// from an earlier row cannot leak in.
void TestSentCli::failures()
{
    QFETCH(QStringList, args);
    QFETCH(QString, setup);
    QFETCH(int, code);
    QFETCH(QString, text);
    args.replaceInStrings(u"EFATURA"_s, m_efatura.uuid).replaceInStrings(u"EARSIV"_s, m_earsiv.uuid);
    args.replaceInStrings(u"OUT"_s, m_dir.filePath(u"refused"_s));
    m_sandbox.clearFaults();
    m_sandbox.setSmtpFault(u"none"_s);
    // Never set, so every row runs with the shared settings file; the faults live in the sandbox
    // and the database instead.
    QString settings;
    if (setup == u"smtp-refuses"_s) {
        QVERIFY(m_sandbox.setSmtpFault(u"reject-recipient"_s));
    } else if (setup == u"smtp-down"_s) {
        // Binds a free loopback port and closes it again, leaving a port where nothing is expected
        // to listen for the mail connection.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 dead = probe.serverPort();
        probe.close();
        QVERIFY(TestDatabase::exec(u"UPDATE parametreler SET SMTP_PORT = :p"_s, {{u":p"_s, dead}}).ok());
    } else if (setup == u"integrator-refuses"_s) {
        // Only the integrator's SendInvoiceAsEmail answer fails; its error text is "Kota doldu".
        QVERIFY(m_sandbox.injectFault(u"SendInvoiceAsEmail"_s, TestSandbox::Fault::ErrorResult, 1, 0,
                                      u"Kota doldu"_s, 77));
    } else if (setup == u"pdf-refused"_s) {
        QVERIFY(
            m_sandbox.injectFault(u"GetInvoicePDF"_s, TestSandbox::Fault::ErrorResult, 1, 0, u"Yok"_s, 78));
    }
    const Run r = cli(args, settings);
    // Restored before the comparisons, because a failing QCOMPARE returns at once and would leave
    // the dead port for later rows.
    QVERIFY(TestDatabase::exec(u"UPDATE parametreler SET SMTP_PORT = :p"_s, {{u":p"_s, m_sandbox.smtpPort()}})
                .ok());
    QCOMPARE(r.code, code);
    QVERIFY2(QString::fromUtf8(r.err).contains(text), r.err.constData());
}

void TestSentCli::getAsksAsTheViewer_data()
{
    QTest::addColumn<bool>("earsiv");
    QTest::addColumn<QString>("direction");
    QTest::newRow("e-Fatura") << false << u"Outgoing"_s;
    QTest::newRow("e-Arşiv") << true << u"EArchive"_s;
}

// No --kind is given, so the command must take the direction from E_FATFLAG: Outgoing for
// e-Fatura, EArchive for e-Arşiv.
void TestSentCli::getAsksAsTheViewer()
{
    QFETCH(bool, earsiv);
    QFETCH(QString, direction);
    const Sent &s = earsiv ? m_earsiv : m_efatura;
    m_sandbox.clearCalls();
    // Without --kind the company database tells the kind, and the HTML is asked for as the viewer asks.
    const QString out = m_dir.filePath(s.uuid + u".html"_s);
    const Run r = cli({u"get"_s, u"html"_s, s.uuid, u"--out"_s, out});
    QVERIFY2(r.code == 0, r.err.constData());
    const QJsonArray calls = m_sandbox.calls(u"GetInvoiceHTML"_s);
    // Exactly one HTML call, so the command neither retries nor probes the other direction first.
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.first().toObject().value(u"parameters"_s).toObject().value(u"direction"_s).toString(),
             direction);
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains(s.id.toUtf8()));
}

void TestSentCli::cancelWithoutOptions_data()
{
    QTest::addColumn<bool>("earsiv");
    QTest::addColumn<bool>("recorded"); // the send run's rows are in the company database
    QTest::newRow("e-Fatura") << false << true;
    QTest::newRow("e-Arşiv") << true << true;
    QTest::newRow("e-Arşiv the database does not know") << true << false;
}

// Sends a fresh document per row, so cancelling never touches the shared samples.
void TestSentCli::cancelWithoutOptions()
{
    QFETCH(bool, earsiv);
    QFETCH(bool, recorded);
    const Sent s = m_sandbox.sendSample(earsiv);
    QVERIFY(!s.uuid.isEmpty());
    if (recorded) {
        // As the send run leaves them: the header's UUID and number, the queue row's envelope and day.
        const QString eid = u"C-"_s + s.uuid.left(8);
        QVERIFY(TestDatabase::exec(u"INSERT INTO e_fatura (E_ID, G_ETT, DURUM_KODU, GONDERIM_TARIH) "
                                   u"VALUES (:e, :g, '4', CURDATE())"_s,
                                   {{u":e"_s, eid}, {u":g"_s, s.envelope}})
                    .ok());
        // KDVTUTAR 1 and GENELTOPLAM 101 differ from the sandbox's figures, so the cancel request
        // shows which source was used.
        QVERIFY(TestDatabase::exec(
                    u"INSERT INTO fatura_ust (REFNO, SAAT, E_ID, HESAP_KODU, HESAP_ADI, ADRES, POSTAKODU, "
                    u"VDAIRE, VNO, ACIKLAMA, TOPLAMTUTAR, ISKTUTAR, KDVTUTAR, GENELTOPLAM, GIB_UUID, "
                    u"LOGO_EVRAKNO, E_FATFLAG) VALUES (:e, '10:00:00', :e, '120.1', 'Alıcı', 'Adres', "
                    u"'34000', 'Kadıköy', '1', '', 100, 0, 1, 101, :uuid, :id, :flag)"_s,
                    {{u":e"_s, eid},
                     {u":uuid"_s, s.uuid},
                     {u":id"_s, s.id},
                     {u":flag"_s, earsiv ? u"0"_s : u"1"_s}})
                    .ok());
    }
    const QString kind = earsiv ? u"earsiv"_s : u"efatura"_s;
    m_sandbox.clearCalls();
    // Only the kind and UUID are given; the amount and envelope must be looked up by the command.
    const Run r = cli({u"cancel"_s, kind, s.uuid});
    QVERIFY2(r.code == 0, r.err.constData());
    QCOMPARE(QString::fromUtf8(r.out).trimmed(), u"Fatura İptal Edildi: "_s + s.id);
    QVERIFY(m_sandbox.document(s.uuid).value(u"cancelled"_s).toBool());
    // One listing call for each kind, even for the document the database does not know.
    const QJsonArray listed =
        m_sandbox.calls(earsiv ? u"GetEArchiveInvoicesByDate"_s : u"GetAvailableSentInvoicesByDate"_s);
    QCOMPARE(listed.size(), 1);
    if (earsiv) {
        // The list's tax total, not the header's (1.00 above), as the viewer sends it.
        const QJsonArray cancels = m_sandbox.calls(u"CancelEArchiveInvoice"_s);
        QCOMPARE(cancels.size(), 1);
        const QJsonObject p = cancels.first().toObject().value(u"parameters"_s).toObject();
        QCOMPARE(p.value(u"Value"_s).toString(), s.uuid);
        const QString tax = m_sandbox.document(s.uuid).value(u"taxTotalAmount"_s).toString();
        QVERIFY(!tax.isEmpty());
        // The expected text comes from the same conversion the command uses; an unparsable tax
        // becomes -1, which makes the comparison fail.
        QCOMPARE(p.value(u"TotalAmount"_s).toString(), cancelAmountText(serviceDecimal(tax).value_or(-1)));
    } else {
        // The envelope found through GIB_UUID, not the UUID as given.
        const QJsonArray cancels = m_sandbox.calls(u"CancelInvoice"_s);
        QCOMPARE(cancels.size(), 1);
        QCOMPARE(cancels.first().toObject().value(u"parameters"_s).toObject().value(u"UUID"_s).toString(),
                 s.envelope);
    }

    // Cancelled again (as after a lost answer): the integrator says it is cancelled already, which is
    // what was asked, so the command succeeds and says so; nothing else changes at the integrator.
    const Run again = cli({u"cancel"_s, kind, s.uuid});
    QVERIFY2(again.code == 0, again.err.constData());
    // Same exit code as the first cancel, but a different message, so callers can tell the two
    // outcomes apart.
    QCOMPARE(QString::fromUtf8(again.out).trimmed(), u"Fatura daha önce iptal edilmiş: "_s + s.id);
    QVERIFY(m_sandbox.document(s.uuid).value(u"cancelled"_s).toBool());
}

QTEST_GUILESS_MAIN(TestSentCli)
#include "tst_sentcli.moc"
