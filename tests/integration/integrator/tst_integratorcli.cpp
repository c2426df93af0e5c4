// efatura-cli's integrator commands against a sandbox and a database with the demo data: output, exit
// codes (0 success, 1 the service said no, 2 usage or transport) and the JSON keys scripts rely on.
#include "TestAwait.h"
#include "TestCli.h"
#include "TestDatabase.h"
#include "TestPaths.h"
#include "TestSandbox.h"
#include "common/TurkishFormat.h"
#include "demo/DemoCatalog.h"
#include "demo/DemoData.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using efatura::test::TestSandbox;

namespace {

// Runs the built efatura-cli against a sandbox integrator and a freshly created test database
// loaded with demo data, then checks each run's exit code, the text on stdout or stderr and the
// JSON keys. initTestCase must run first. It builds the database, starts the sandbox, writes the
// ini that cli() uses by default and collects the incoming invoice UUIDs that later rows read. The
// slots share that state and run in declaration order. jsonKeys sends an e-Fatura today, so the
// commands rows that expect "0 fatura" today rely on running before it.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Day, month and year with two-digit day and month, the form most rows pass to --from, --to and
// --date; 5 March 2024 gives 05.03.2024.
QString dayText(const QDate &d)
{
    return d.toString(u"dd.MM.yyyy"_s);
}

} // namespace

class TestIntegratorCli : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void commands_data();
    void commands();
    void jsonKeys();
    void getWritesNothingOnRefusal();
    void transportAndAccountErrors();

private:
    // Runs the binary with args, falling back to m_ini when ini is empty, and decodes both streams
    // as UTF-8.
    Run cli(const QStringList &args, const QString &ini = QString());
    QString writeIni(const QString &name, const QString &endpoint, const QString &ca);

    // Holds the ini files, the demo XML folder and every file a get row writes.
    QTemporaryDir m_dir;
    // Created only after both skip checks in initTestCase pass, so it stays null when the case is
    // skipped.
    std::unique_ptr<test::TestDatabase> m_db;
    TestSandbox m_sandbox;
    QString m_ini;
    // Filled in initTestCase; rows and getWritesNothingOnRefusal read indexes 0 and 1.
    QStringList m_incoming; // UUIDs of the demo incoming invoices
};

// Writes a database section from the test database's settings and an integrator section with the
// given endpoint and CA file. Returns the path, or an empty string if the file cannot be opened.
// The port goes through its own arg() because it is a number; the five strings go in one multi-arg
// call, so a '%' inside a password is not substituted again.
QString TestIntegratorCli::writeIni(const QString &name, const QString &endpoint, const QString &ca)
{
    const Settings::Database db = m_db->settings();
    const QString path = m_dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    f.write(u"[database]\nhost=%1\nport=%2\nname=%3\nuser=%4\npassword=%5\n\n[integrator]\nendpoint=%6\nca_"
            u"file=%7\n"
            "timeout_s=10\n"_s.arg(db.host)
                .arg(db.port)
                .arg(db.name, db.user, db.password, endpoint, ca)
                .toUtf8());
    f.close();
    // Owner-only read and write, as the file carries the database password.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

Run TestIntegratorCli::cli(const QStringList &args, const QString &ini)
{
    // transportAndAccountErrors passes its own ini to reach a stopped sandbox; every other call
    // uses the shared one.
    const test::CliRun r = test::runCli(ini.isEmpty() ? m_ini : ini, args);
    return {r.code, QString::fromUtf8(r.out), QString::fromUtf8(r.err)};
}

void TestIntegratorCli::initTestCase()
{
    if (!test::TestDatabase::available())
        QSKIP("no test database (run through scripts/test)");
    if (!QFile::exists(test::binaryPath(u"bin/efatura-cli"_s)))
        QSKIP("efatura-cli is not built");
    m_db = std::make_unique<test::TestDatabase>(u"integratorcli"_s);
    const Status created = m_db->create();
    // error() is only read on failure, hence the ternary.
    QVERIFY2(created.ok(), qPrintable(created ? QString() : created.error().fullText()));
    demo::Options options;
    options.count = 4;
    options.outputFolder = m_dir.filePath(u"xml"_s);
    const auto loaded = demo::load(m_db->connection(), options);
    QVERIFY2(loaded.ok(), qPrintable(loaded ? QString() : loaded.error().fullText()));
    QVERIFY2(m_sandbox.start(), qPrintable(m_sandbox.errorString()));
    m_ini = writeIni(u"efatura.ini"_s, m_sandbox.serviceUrl(), m_sandbox.caFile());
    // Only incoming documents with the TICARIFATURA profile count; the check below needs two
    // because two different UUIDs are fetched later.
    for (const QJsonValue &d : m_sandbox.documents(u"incoming"_s))
        if (d.toObject().value(u"profileId"_s).toString() == u"TICARIFATURA"_s)
            m_incoming.append(d.toObject().value(u"uuid"_s).toString());
    QVERIFY(m_incoming.size() >= 2);
}

void TestIntegratorCli::commands_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");

    const QDate today = QDate::currentDate();
    QString registered, person;
    // Takes the first registered non-person buyer's VKN and the first unregistered person's TCKN;
    // either stays empty if the demo data has no such buyer.
    for (const demo::Buyer &b : demo::buyers()) {
        if (b.registered && !b.isPerson() && registered.isEmpty())
            registered = b.vkn;
        if (!b.registered && b.isPerson() && person.isEmpty())
            person = b.tckn;
    }
    // Shared target for the get rows; the html row never writes it because it fails on the missing
    // --kind first.
    const QString pdf = m_dir.filePath(u"gelen.pdf"_s);

    QTest::newRow("ticket") << QStringList{u"ticket"_s} << 0 << u"Entegratörden bilet alındı (ORNEKFILO)."_s;
    QTest::newRow("registered buyer")
        << QStringList{u"check-buyer"_s, registered} << 0 << u"E-Fatura Müşteri"_s;
    // The CLI must trim the blanks; the expected text comes from the alias line of a registered
    // answer.
    QTest::newRow("registered, blanks around") << QStringList{u"check-buyer"_s, u" "_s + registered + u" "_s}
                                               << 0 << u"Etiket: urn:mail:defaultpk@"_s;
    // A date before the buyer's registration makes the same number answer as an e-Arşiv customer.
    QTest::newRow("before its registration")
        << QStringList{u"check-buyer"_s, registered, u"--date"_s, u"01.01.2000"_s} << 0
        << u"E-Arşiv Müşteri"_s;
    QTest::newRow("unregistered person")
        << QStringList{u"check-buyer"_s, person} << 0 << u"E-Arşiv Müşteri"_s;
    QTest::newRow("not a number") << QStringList{u"check-buyer"_s, u"12AB"_s} << 2
                                  << u"\"12AB\" geçerli bir numara değil"_s;
    // Keeps the first nine digits and bumps the tenth modulo 10, so the check digit is always
    // wrong; 1234567890 becomes 1234567891.
    QTest::newRow("tax number with a wrong check digit")
        << QStringList{u"check-buyer"_s,
                       registered.left(9) + QString::number((registered.back().digitValue() + 1) % 10)}
        << 2 << u"son hanesi tutmuyor"_s;
    QTest::newRow("no number") << QStringList{u"check-buyer"_s} << 2
                               << u"Kullanım: efatura-cli check-buyer"_s;
    // An impossible calendar day is a usage error, exit 2.
    QTest::newRow("no such day") << QStringList{u"check-buyer"_s, registered, u"--date"_s, u"31.02.2024"_s}
                                 << 2 << u"Geçersiz tarih: 31.02.2024"_s;
    // Expects no e-Fatura sent today, so it must run before jsonKeys sends one.
    QTest::newRow("nothing sent today")
        << QStringList{u"sent"_s,      u"--kind"_s, u"efatura"_s,  u"--from"_s,
                       dayText(today), u"--to"_s,   dayText(today)}
        << 0 << u"0 fatura"_s;
    QTest::newRow("e-Arşiv list") << QStringList{u"sent"_s,      u"--kind"_s, u"earsiv"_s,   u"--from"_s,
                                                 dayText(today), u"--to"_s,   dayText(today)}
                                  << 0 << u"0 fatura"_s;
    QTest::newRow("unknown kind") << QStringList{u"sent"_s,      u"--kind"_s, u"irsaliye"_s, u"--from"_s,
                                                 dayText(today), u"--to"_s,   dayText(today)}
                                  << 2 << u"Kullanım: efatura-cli sent"_s;
    QTest::newRow("pdf of an incoming invoice")
        << QStringList{u"get"_s, u"pdf"_s, m_incoming.value(0), u"--out"_s, pdf, u"--kind"_s, u"incoming"_s}
        << 0 << u"gelen.pdf yazıldı"_s;
    // A UUID the database does not know leaves the kind undecided, so without --kind the CLI stops
    // with a usage error.
    QTest::newRow("get of a document the database does not know, without --kind")
        << QStringList{u"get"_s, u"html"_s, u"00000000-0000-0000-0000-000000000000"_s, u"--out"_s, pdf} << 2
        << u"--kind efatura|earsiv"_s;
    QTest::newRow("get without --out")
        << QStringList{u"get"_s, u"pdf"_s, m_incoming.value(0)} << 2 << u"Kullanım: efatura-cli get"_s;
    // The sandbox refusing a cancel is exit 1, not a usage error.
    QTest::newRow("cancel e-Fatura the integrator never sent")
        << QStringList{u"cancel"_s, u"efatura"_s, u"YOK"_s} << 1 << u"gönderilen e-Fatura listesinde yok"_s;
    QTest::newRow("cancel e-Arşiv the integrator never sent")
        << QStringList{u"cancel"_s, u"earsiv"_s, u"X"_s} << 1 << u"gönderilen e-Arşiv listesinde yok"_s;
    // A comma decimal is rejected as an amount, exit 2.
    QTest::newRow("cancel e-Arşiv, amount with comma")
        << QStringList{u"cancel"_s, u"earsiv"_s, u"X"_s, u"--amount"_s, u"18,00"_s} << 2
        << u"Geçersiz tutar: 18,00"_s;
    QTest::newRow("unknown option") << QStringList{u"cancel"_s, u"efatura"_s, u"X"_s, u"--force"_s} << 2
                                    << u"Kullanım: efatura-cli cancel efatura"_s;
    QTest::newRow("sent without --to")
        << QStringList{u"sent"_s, u"--kind"_s, u"efatura"_s, u"--from"_s, dayText(today)} << 2
        << u"--from ve --to gerekli"_s;
    // ISO dates are accepted as well as the dotted form.
    QTest::newRow("sent, ISO dates") << QStringList{u"sent"_s,
                                                    u"--kind"_s,
                                                    u"earsiv"_s,
                                                    u"--from"_s,
                                                    today.toString(Qt::ISODate),
                                                    u"--to"_s,
                                                    today.toString(Qt::ISODate)}
                                     << 0 << u"0 fatura"_s;
}

void TestIntegratorCli::commands()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    const Run r = cli(args);
    // On a mismatch the message shows the code and both streams.
    QVERIFY2(r.exitCode == exitCode, qPrintable(u"exit %1: %2%3"_s.arg(r.exitCode).arg(r.out, r.err)));
    // Success text is looked for on stdout and every failure text on stderr.
    QVERIFY2((exitCode == 0 ? r.out : r.err).contains(output), qPrintable(r.out + r.err));
    // The ticket never shows, whatever the command printed.
    static const QRegularExpression ticket(u"[0-9A-F]{64}"_s);
    QVERIFY(!ticket.match(r.out + r.err).hasMatch());
}

void TestIntegratorCli::jsonKeys()
{
    // One e-Fatura sent today, so the sent list has an entry.
    const demo::Buyer &buyer = demo::buyers().first();
    // TicketCache obtains a ticket and hands it to the lambda as t; test::await blocks until the
    // send finishes.
    integrator::TicketCache cache(m_sandbox.client(), TestSandbox::demoCredentials());
    const QString raw = QString::fromLatin1(m_sandbox.sampleInvoice(u"efatura"_s, buyer.vkn).toBase64());
    const auto sent = test::await(cache.run([&](const integrator::IntegrationClient &c, const QString &t) {
        return c.SendBase64StringInvoice(t, integrator::send::FileTypePlain, raw, demo::firm().corporateCode,
                                         integrator::send::MapCodePlain, buyer.alias);
    }));
    QVERIFY(sent.ok() && sent->successful());

    const QDate today = QDate::currentDate();
    const Run list = cli({u"--json"_s, u"sent"_s, u"--kind"_s, u"efatura"_s, u"--from"_s, dayText(today),
                          u"--to"_s, dayText(today)});
    QCOMPARE(list.exitCode, 0);
    const QJsonObject o = QJsonDocument::fromJson(list.out.toUtf8()).object();
    QCOMPARE(o.value(u"ServiceResult"_s).toString(), u"Successful"_s);
    const QJsonArray invoices = o.value(u"Invoices"_s).toArray();
    // Exactly one, so no earlier slot may send an e-Fatura on this day.
    QCOMPARE(invoices.size(), 1);
    const QJsonObject first = invoices.first().toObject();
    for (const QString &key :
         {u"UUID"_s, u"InvoiceId"_s, u"Partyname"_s, u"Payableamount"_s, u"TaxTotalAmount"_s, u"Issuedate"_s,
          u"Issuetime"_s, u"ReceiverPostBoxName"_s, u"Direction"_s, u"StatusCode"_s})
        QVERIFY2(first.contains(key), qPrintable(key));
    QCOMPARE(first.value(u"UUID"_s).toString(), sent->Invoices.first().UUID);
    QCOMPARE(first.value(u"InvoiceId"_s).toString(), sent->Invoices.first().InvoiceId);
    QCOMPARE(first.value(u"Direction"_s).toString(), u"Outgoing"_s);
    QCOMPARE(first.value(u"Partyname"_s).toString(), buyer.name);
    // PaymentDueDate is not among the required keys; absent or blank, toString() gives an empty
    // string.
    QVERIFY(first.value(u"PaymentDueDate"_s).toString().isEmpty());

    const Run text =
        cli({u"sent"_s, u"--kind"_s, u"efatura"_s, u"--from"_s, dayText(today), u"--to"_s, dayText(today)});
    QCOMPARE(text.exitCode, 0);
    QVERIFY(text.out.contains(sent->Invoices.first().InvoiceId));
    QVERIFY(text.out.contains(u"1 fatura"_s));
    // The amount in the lists' Turkish form, as the incoming list prints it.
    const std::optional<double> payable =
        integrator::decimalValue(first.value(u"Payableamount"_s).toString());
    QVERIFY(payable.has_value());
    QVERIFY2(text.out.contains(formatAmount(*payable)), qPrintable(text.out));

    // Here --json follows the subcommand, while the list above puts it first; both placements are
    // exercised.
    const Run check = cli({u"check-buyer"_s, u"--json"_s, demo::buyers().first().vkn});
    QCOMPARE(check.exitCode, 0);
    const QJsonObject c = QJsonDocument::fromJson(check.out.toUtf8()).object();
    const QJsonObject entry = c.value(u"CustomerInfoList"_s).toArray().first().toObject();
    QCOMPARE(entry.value(u"Alias"_s).toString(), demo::buyers().first().alias);
    QVERIFY(entry.value(u"IsExist"_s).toBool());
    QCOMPARE(entry.value(u"Type"_s).toString(), demo::buyers().first().userType);

    // The service's refusal of a well-formed number: its code and words, exit 1.
    QVERIFY(m_sandbox.injectFault(u"CheckCustomerTaxIdbyDate"_s, TestSandbox::Fault::ErrorResult, 1, 0,
                                  u"Geçersiz kimlik numarası"_s, 1060));
    const Run refused = cli({u"--json"_s, u"check-buyer"_s, demo::buyers().first().vkn});
    QCOMPARE(refused.exitCode, 1);
    const QJsonObject r = QJsonDocument::fromJson(refused.out.toUtf8()).object();
    QCOMPARE(r.value(u"ServiceResult"_s).toString(), u"Error"_s);
    QCOMPARE(r.value(u"ErrorCode"_s).toInt(), 1060);

    const Run ticket = cli({u"ticket"_s, u"--json"_s});
    QCOMPARE(ticket.exitCode, 0);
    QVERIFY(QJsonDocument::fromJson(ticket.out.toUtf8()).object().value(u"granted"_s).toBool());
}

// A refused get must leave no file at --out, and a successful one must write exactly the sandbox's
// XML.
void TestIntegratorCli::getWritesNothingOnRefusal()
{
    const QString out = m_dir.filePath(u"yok.xml"_s);
    const Run r = cli({u"get"_s, u"xml"_s, u"00000000-0000-0000-0000-000000000000"_s, u"--out"_s, out,
                       u"--kind"_s, u"efatura"_s});
    QCOMPARE(r.exitCode, 1);
    // The service's error code appears in the stderr text.
    QVERIFY(r.err.contains(u"Hata Kodu:[1020]"_s));
    QVERIFY(!QFile::exists(out));

    const QString xml = m_dir.filePath(u"gelen.xml"_s);
    const Run ok =
        cli({u"get"_s, u"xml"_s, m_incoming.value(1), u"--out"_s, xml, u"--kind"_s, u"incoming"_s});
    QCOMPARE(ok.exitCode, 0);
    QFile f(xml);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Compared as UTF-8 text against the XML the sandbox holds for that UUID.
    QCOMPARE(QString::fromUtf8(f.readAll()),
             m_sandbox.document(m_incoming.value(1)).value(u"xml"_s).toString());
}

void TestIntegratorCli::transportAndAccountErrors()
{
    // Nobody listens on the sandbox's port once it is stopped.
    TestSandbox gone;
    QVERIFY(gone.start());
    // Written while the second sandbox is up, so the URL and CA file are real; after stop()
    // nothing answers on that port.
    const QString deadIni = writeIni(u"dead.ini"_s, gone.serviceUrl(), gone.caFile());
    gone.stop();
    const Run dead = cli({u"ticket"_s}, deadIni);
    // A failed connection is exit 2, unlike a refusal by the service.
    QCOMPARE(dead.exitCode, 2);
    QVERIFY2(dead.err.contains(u"Entegratör servisine bağlanılamadı (GetFormsAuthenticationTicket)."_s),
             qPrintable(dead.err));

    // A SOAP fault counts as a refusal, exit 1, and its text reaches stderr.
    QVERIFY(m_sandbox.injectFault(u"GetEArchiveInvoicesByDate"_s, TestSandbox::Fault::SoapFault, 1, 0,
                                  u"Bakım çalışması"_s));
    const QDate today = QDate::currentDate();
    const Run fault =
        cli({u"sent"_s, u"--kind"_s, u"earsiv"_s, u"--from"_s, dayText(today), u"--to"_s, dayText(today)});
    QCOMPARE(fault.exitCode, 1);
    QVERIFY2(fault.err.contains(u"Bakım çalışması"_s), qPrintable(fault.err));

    // Breaks the integrator password in the shared database and restores it before any check, so a
    // failing QCOMPARE cannot leave the wrong password behind.
    QVERIFY(test::TestDatabase::exec(u"UPDATE parametreler SET E_PAROLA = 'yanlış'"_s).ok());
    const Run noTicket = cli({u"ticket"_s});
    QVERIFY(test::TestDatabase::exec(u"UPDATE parametreler SET E_PAROLA = :p"_s,
                                     {{u":p"_s, demo::firm().password}})
                .ok());
    QCOMPARE(noTicket.exitCode, 1);
    QVERIFY(noTicket.err.contains(u"Entegratör Firmadan Onay Bileti Alınamadı"_s));
}

QTEST_GUILESS_MAIN(TestIntegratorCli)
#include "tst_integratorcli.moc"
