// efatura-cli incoming, accept, reject and export against the sandbox and the database.
#include "TestAwait.h"
#include "TestCli.h"
#include "TestDatabase.h"
#include "TestPaths.h"
#include "TestSandbox.h"
#include "XlsxReader.h"
#include "data/Database.h"
#include "demo/DemoCatalog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using Run = efatura::test::CliRun;
using efatura::test::TestDatabase;
using efatura::test::TestSandbox;

class TestIncomingCli : public QObject {
    Q_OBJECT

private slots:
    // Skips every slot when no database is reachable. Otherwise it creates the schema, starts the
    // sandbox, stores the demo login in parametreler and saves the ini file that every cli() call
    // hands to the program.
    void initTestCase();
    void listAcceptRejectExport();
    void exportSentList();
    void listsAMonthLargerThanOneAnswer();
    void lostAnswersSettledByReconcile();
    void usageErrors_data();
    void usageErrors();

private:
    // Runs the program as its own process with m_settings, so each run shares one database, one
    // pair of archive folders and one sandbox endpoint.
    Run cli(const QStringList &args);

    TestDatabase m_db{u"incomingcli"_s};
    TestSandbox m_sandbox;
    // The folder is deleted when the object is destroyed, so the archives, the exports and both
    // ini files last only as long as this test run.
    QTemporaryDir m_dir;
    QString m_settings;
};

void TestIncomingCli::initTestCase()
{
    if (!TestDatabase::available())
        QSKIP("needs the database that scripts/test starts");
    QVERIFY(m_db.create().ok());
    QVERIFY2(m_sandbox.start(), qPrintable(m_sandbox.errorString()));
    const auto c = TestSandbox::demoCredentials();
    // The login goes into parametreler rather than onto any command line, so the CLI runs below
    // must find it in the database.
    QVERIFY(TestDatabase::exec(u"INSERT INTO parametreler (E_KULLANICIKODU, E_KULLANICIADI, E_PAROLA) "
                               u"VALUES (:k, :u, :p)"_s,
                               {{u":k"_s, c.CorporateCode}, {u":u"_s, c.LoginName}, {u":p"_s, c.Password}})
                .ok());
    // Starts from the sandbox's own settings, then points the database and both archive folders
    // into the temporary directory. Archived files can then be checked by path prefix.
    Settings s = m_sandbox.settings();
    s.database = m_db.settings();
    s.archive.folder = m_dir.filePath(u"arsiv"_s);
    s.archive.incomingFolder = m_dir.filePath(u"eski-gelen"_s);
    s.paths.programFolder = m_dir.filePath(u"program"_s);
    s.waits.archiveMs = 0;
    s.update.enabled = false;
    m_settings = m_dir.filePath(u"efatura.ini"_s);
    // If saving fails, initTestCase fails and QtTest runs none of the slots, so no slot ever
    // starts without this file.
    QVERIFY(s.save(m_settings).ok());
}

Run TestIncomingCli::cli(const QStringList &args)
{
    return test::runCli(m_settings, args);
}

void TestIncomingCli::listAcceptRejectExport()
{
    // A window of the last twenty days. The checks below expect exactly four invoices from the
    // sandbox in it: at least one TEMELFATURA and two commercial ones.
    const QString from = QDate::currentDate().addDays(-20).toString(Qt::ISODate);
    const QString to = QDate::currentDate().toString(Qt::ISODate);
    const Run listed = cli({u"--json"_s, u"incoming"_s, u"--from"_s, from, u"--to"_s, to});
    QVERIFY2(listed.code == 0, listed.err.constData());
    const QJsonArray rows = listed.json().value(u"invoices"_s).toArray();
    QCOMPARE(rows.size(), 4);
    QString commercial, basic;
    for (const QJsonValue &v : rows) {
        const QJsonObject o = v.toObject();
        QVERIFY(o.value(u"Payableamount"_s).toDouble() > 0);
        // In every listed row the document number and E_ID carry the same value.
        QCOMPARE(o.value(u"BELGENO"_s), o.value(u"E_ID"_s));
        // The last TEMELFATURA row becomes basic, and the first row with any other scenario
        // becomes commercial. For example, with rows TICARI, TEMEL, TICARI, commercial is the
        // first row and basic is the second.
        if (o.value(u"SENARYO"_s).toString() == u"TEMELFATURA"_s)
            basic = o.value(u"UID"_s).toString();
        else if (commercial.isEmpty())
            commercial = o.value(u"UID"_s).toString();
    }
    QVERIFY(!commercial.isEmpty() && !basic.isEmpty());

    // Without --json the same query prints text, and its count appears as "4 fatura".
    const Run text = cli({u"incoming"_s, u"--from"_s, from, u"--to"_s, to});
    QCOMPARE(text.code, 0);
    QVERIFY(QString::fromUtf8(text.out).contains(u"4 fatura"_s));

    // The rows go out one at a time; a range without invoices is still a whole document.
    const Run none =
        cli({u"--json"_s, u"incoming"_s, u"--from"_s, u"2001-01-01"_s, u"--to"_s, u"2001-01-02"_s});
    QCOMPARE(none.code, 0);
    QJsonParseError parsed;
    const QJsonObject empty = QJsonDocument::fromJson(none.out, &parsed).object();
    QVERIFY2(parsed.error == QJsonParseError::NoError, none.out.constData());
    // The default of -1 makes a missing count key fail the check instead of passing as 0.
    QCOMPARE(empty.value(u"count"_s).toInt(-1), 0);
    QVERIFY(empty.value(u"invoices"_s).isArray() && empty.value(u"invoices"_s).toArray().isEmpty());
    QCOMPARE(empty.value(u"from"_s).toString(), u"2001-01-01"_s);

    // A successful accept writes the XML under arsiv/…/gelen/<uid>.xml and adds exactly one
    // gelen_uid row for the UID. Both are checked below.
    const Run accepted = cli({u"--json"_s, u"accept"_s, commercial});
    QVERIFY2(accepted.code == 0, accepted.out.constData());
    QCOMPARE(accepted.json().value(u"outcome"_s).toString(), u"accepted"_s);
    const QString archived = accepted.json().value(u"archive"_s).toObject().value(u"file"_s).toString();
    QVERIFY2(archived.startsWith(m_dir.filePath(u"arsiv/"_s)) &&
                 archived.endsWith(u"/gelen/"_s + commercial + u".xml"_s),
             qPrintable(archived));
    QVERIFY(QFileInfo::exists(archived));
    auto row = runSql(u"SELECT COUNT(*) FROM gelen_uid WHERE GELEN_UID = :u"_s, {{u":u"_s, commercial}});
    QVERIFY(row && row->next());
    QCOMPARE(row->value(0).toInt(), 1);

    // A repeated accept exits with 1 and passes on the service's message.
    const Run again = cli({u"accept"_s, commercial});
    QCOMPARE(again.code, 1);
    QVERIFY(QString::fromUtf8(again.err).contains(u"Fatura Daha Önceden İşlenmiştir."_s));

    // A TEMELFATURA cannot be accepted. The program refuses it with exit code 1 and a message
    // about basic invoices.
    const Run refused = cli({u"accept"_s, basic});
    QCOMPARE(refused.code, 1);
    QVERIFY(QString::fromUtf8(refused.err).contains(u"Temel faturalar"_s));

    const Run rejected = cli({u"reject"_s, basic});
    QCOMPARE(rejected.code, 1); // a basic invoice cannot be rejected either: the service's words
    // Keeps the last TICARIFATURA row whose UID is not the accepted one, so the reject below
    // targets an invoice that has no answer yet.
    QString other;
    for (const QJsonValue &v : rows)
        if (v.toObject().value(u"SENARYO"_s).toString() == u"TICARIFATURA"_s &&
            v.toObject().value(u"UID"_s).toString() != commercial)
            other = v.toObject().value(u"UID"_s).toString();
    const Run rejectedOk = cli({u"--json"_s, u"reject"_s, other});
    QCOMPARE(rejectedOk.code, 0);
    QCOMPARE(rejectedOk.json().value(u"message"_s).toString(), u"Fatura reddedildi"_s);

    const QString out = m_dir.filePath(u"excel"_s);
    // Exports the same window. The reported 12 lines match a workbook of 13 rows, which is one
    // header row plus 12 line rows.
    const Run exported =
        cli({u"--json"_s, u"export"_s, u"incoming"_s, u"--from"_s, from, u"--to"_s, to, u"--out"_s, out});
    QVERIFY2(exported.code == 0, exported.err.constData());
    QCOMPARE(exported.json().value(u"lines"_s).toInt(), 12);
    const auto sheet = test::XlsxSheet::read(out + u"/GelenFaturalar.xlsx"_s);
    QVERIFY(sheet.ok());
    QCOMPARE(sheet->rowCount, 13);
    // Row 0 is the header, and column 6 is headed "Borç".
    QCOMPARE(sheet->text(0, 6), u"Borç"_s);
}

void TestIncomingCli::exportSentList()
{
    // One e-Arşiv invoice sent today, to a person who is not a registered user.
    QString person;
    // The last buyer that is an unregistered person wins, and its tckn becomes the recipient of
    // the sample e-Arşiv invoice.
    for (const demo::Buyer &b : demo::buyers())
        if (!b.registered && b.isPerson())
            person = b.tckn;
    QVERIFY(!person.isEmpty());
    const auto creds = TestSandbox::demoCredentials();
    const integrator::IntegrationClient client = m_sandbox.client();
    // The send needs a forms ticket first. The sample XML then goes up base64-encoded with the
    // plain file type and map code.
    const auto ticket = test::await(
        client.GetFormsAuthenticationTicket(creds.CorporateCode, creds.LoginName, creds.Password));
    QVERIFY(ticket.ok() && !ticket->isEmpty());
    const QByteArray xml = m_sandbox.sampleInvoice(u"earsiv"_s, person);
    const auto sent = test::await(client.SendBase64StringEArchiveData(
        ticket.value(), integrator::send::FileTypePlain, QString::fromLatin1(xml.toBase64()),
        creds.CorporateCode, integrator::send::MapCodePlain));
    QVERIFY(sent.ok() && sent->successful());

    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QString out = m_dir.filePath(u"giden"_s);
    // Limits the export to e-Arşiv invoices sent today, so only the invoice sent above qualifies.
    const Run exported = cli({u"--json"_s, u"export"_s, u"sent"_s, u"--kind"_s, u"e-Arşiv"_s, u"--from"_s,
                              today, u"--to"_s, today, u"--out"_s, out});
    QVERIFY2(exported.code == 0, exported.err.constData());
    QCOMPARE(exported.json().value(u"invoices"_s).toInt(), 1);
    const auto sheet = test::XlsxSheet::read(out + u"/GidenFaturalar.xlsx"_s);
    QVERIFY(sheet.ok());
    // Four rows: the header, then net, tax and total for the one invoice, with the total in row 3.
    QCOMPARE(sheet->rowCount, 4);
    QCOMPARE(sheet->text(1, 3), sent->Invoices.first().InvoiceId);
    QCOMPARE(sheet->date(1, 1), QDate::currentDate());
    // Sent: net and tax are credits, the total a debit, and they add up.
    QCOMPARE(sheet->number(1, 6), 0.0);
    QVERIFY(sheet->number(1, 7) > 0);
    QVERIFY(sheet->number(3, 6) > 0);
    // Net plus tax must equal the total within half a cent. For example, net credit 100 plus tax
    // credit 20 matches a total debit of 120.
    QVERIFY(qAbs(sheet->number(1, 7) + sheet->number(2, 7) - sheet->number(3, 6)) < 0.005);

    // Writes to the same out folder, so the read below proves that the earlier GidenFaturalar.xlsx
    // was overwritten.
    const Run efatura = cli({u"export"_s, u"sent"_s, u"--kind"_s, u"e-Fatura"_s, u"--from"_s, today,
                             u"--to"_s, today, u"--out"_s, out});
    QCOMPARE(efatura.code, 0);
    const auto empty = test::XlsxSheet::read(out + u"/GidenFaturalar.xlsx"_s);
    QVERIFY(empty.ok());
    QCOMPARE(empty->rowCount, 1); // nothing sent as e-Fatura: the header alone, the old workbook replaced
}

// 3,000 invoices in a month, with an answer limit a fifteenth of the month's answer: listed whole, once each.
void TestIncomingCli::listsAMonthLargerThanOneAnswer()
{
    // Every seeded date falls in July 2023, outside the twenty-day window that
    // listAcceptRejectExport lists.
    QVERIFY(m_sandbox.seed(
        QJsonObject{{u"generatedIncoming"_s,
                     QJsonArray{QJsonObject{
                         {u"from"_s, u"2023-07-01"_s}, {u"to"_s, u"2023-07-31"_s}, {u"count"_s, 3000}}}}}));
    auto s = Settings::load(m_settings);
    QVERIFY(s.ok());
    // The limit goes into a separate ini file, so m_settings and the other slots keep their own
    // answer size.
    s->integrator.maxAnswerKB = 256;
    const QString limited = m_dir.filePath(u"sinirli.ini"_s);
    QVERIFY(s->save(limited).ok());
    // Clearing the call log makes the count checked below cover only this listing.
    m_sandbox.clearCalls();
    const Run listed = test::runCli(
        limited, {u"--json"_s, u"incoming"_s, u"--from"_s, u"2023-07-01"_s, u"--to"_s, u"2023-07-31"_s});
    QVERIFY2(listed.code == 0, listed.err.constData());
    const QJsonArray rows = listed.json().value(u"invoices"_s).toArray();
    QCOMPARE(rows.size(), 3000);
    QSet<QString> uids;
    for (const QJsonValue &v : rows)
        uids.insert(v.toObject().value(u"UID"_s).toString());
    // A set the same size as the list shows that no UID came back twice across the several
    // answers.
    QCOMPARE(uids.size(), 3000);
    // More than two GetIncomingInvoicesByIssueDate calls shows that the month was fetched in
    // several pieces.
    QVERIFY(m_sandbox.calls(u"GetIncomingInvoicesByIssueDate"_s).size() > 2);
}

void TestIncomingCli::lostAnswersSettledByReconcile()
{
    // Two commercial invoices of a month nothing else is in: the integrator accepts the first and rejects
    // the second, and a gateway loses each answer.
    const auto add = [this](const QString &id) {
        return m_sandbox.addIncoming(
            {{u"id"_s, id},
             {u"profileId"_s, u"TICARIFATURA"_s},
             {u"issueDate"_s, u"2023-05-10"_s},
             {u"issueTime"_s, u"10:00:00"_s},
             {u"supplier"_s, QJsonObject{{u"id"_s, u"3880426915"_s}, {u"name"_s, u"Güneş Oto A.Ş."_s}}},
             {u"lines"_s, QJsonArray{QJsonObject{{u"name"_s, u"Fren balatası"_s},
                                                 {u"quantity"_s, 1},
                                                 {u"unitPrice"_s, 100},
                                                 {u"vatPercent"_s, 20}}}}});
    };
    const QString accepted = add(u"GLN2023000000701"_s);
    const QString rejected = add(u"GLN2023000000702"_s);
    QVERIFY(!accepted.isEmpty() && !rejected.isEmpty());
    // Yields -1 when the query fails, so a broken query can never pass a comparison with 0 or 1.
    const auto rows = [](const QString &uid) {
        auto q = runSql(u"SELECT COUNT(*) FROM gelen_uid WHERE GELEN_UID = :u"_s, {{u":u"_s, uid}});
        return q && q->next() ? q->value(0).toInt() : -1;
    };

    // The sandbox applies the accept but the program gets a gateway fault. The program must report
    // the outcome as unknown, naming the UID, and must write no gelen_uid row.
    QVERIFY(
        m_sandbox.injectFault(u"AcceptInvoice"_s, TestSandbox::Fault::GatewayFault, 1, 0, QString(), 504));
    const Run lostAccept = cli({u"accept"_s, accepted});
    QVERIFY(lostAccept.code != 0);
    QVERIFY2(
        QString::fromUtf8(lostAccept.err).contains(u"Kabul isteğinin sonucu bilinmiyor (%1)"_s.arg(accepted)),
        lostAccept.err.constData());
    QVERIFY(m_sandbox.injectFault(u"RejectInvoice"_s, TestSandbox::Fault::Gateway, 1, 0, QString(), 504));
    const Run lostReject = cli({u"reject"_s, rejected});
    QVERIFY(lostReject.code != 0);
    QVERIFY2(
        QString::fromUtf8(lostReject.err).contains(u"Ret isteğinin sonucu bilinmiyor (%1)"_s.arg(rejected)),
        lostReject.err.constData());
    // The sandbox holds both answers even though the program never received them, which is the
    // state reconcile has to settle.
    QCOMPARE(m_sandbox.document(accepted).value(u"answer"_s).toString(), u"accepted"_s);
    QCOMPARE(m_sandbox.document(rejected).value(u"answer"_s).toString(), u"rejected"_s);
    QCOMPARE(rows(accepted), 0);

    // reconcile reads the answers from the incoming list and records the acceptance as the accept command
    // would have: the row and the archived XML, without asking the integrator to accept again. The
    // rejection records nothing.
    m_sandbox.clearCalls();
    const QStringList range{u"reconcile"_s, u"--from"_s, u"2023-05-01"_s, u"--to"_s, u"2023-05-31"_s};
    const Run settled = cli(range);
    const QString out = QString::fromUtf8(settled.out);
    QVERIFY2(settled.code == 0, qPrintable(out + QString::fromUtf8(settled.err)));
    const QStringList lines = out.trimmed().split(u'\n');
    // A single output line means only the acceptance was reported; the rejection produced no line.
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(u"GLN2023000000701"_s) && lines.first().contains(accepted) &&
                 lines.first().contains(u"kabul kaydı yazıldı, XML arşivlendi"_s),
             qPrintable(out));
    QCOMPARE(rows(accepted), 1);
    QCOMPARE(rows(rejected), 0);
    QCOMPARE(m_sandbox.calls(u"AcceptInvoice"_s).size(), 0);
    QCOMPARE(m_sandbox.calls(u"RejectInvoice"_s).size(), 0);
    // The archive path is the text after "XML arşivlendi: " on the reported line.
    const QString archived = lines.first().section(u"XML arşivlendi: "_s, 1).trimmed();
    QVERIFY2(archived.endsWith(u"/gelen/"_s + accepted + u".xml"_s), qPrintable(archived));
    QFile xml(archived);
    QVERIFY(xml.open(QIODevice::ReadOnly));
    // The archived bytes must equal the sandbox's stored XML, encoded as UTF-8.
    QCOMPARE(xml.readAll(), m_sandbox.document(accepted).value(u"xml"_s).toString().toUtf8());

    // A second reconcile changes nothing and fetches nothing.
    m_sandbox.clearCalls();
    // Once the acceptance is recorded, the range has nothing left to settle, so the program prints
    // the nothing-pending message without fetching any XML.
    const Run again = cli(range);
    QVERIFY2(again.code == 0, again.out.constData());
    QCOMPARE(QString::fromUtf8(again.out).trimmed(), u"Sonucu kaydedilmemiş gönderim yok."_s);
    QCOMPARE(m_sandbox.calls(u"GetInvoiceXML"_s).size(), 0);
    QCOMPARE(rows(accepted), 1);

    // The document is known as accepted; the rejection repeated is answered as done already.
    const Run acceptAgain = cli({u"accept"_s, accepted});
    QCOMPARE(acceptAgain.code, 1);
    QVERIFY(QString::fromUtf8(acceptAgain.err).contains(u"Fatura Daha Önceden İşlenmiştir."_s));
    // Repeating the lost rejection succeeds with exit 0 instead of failing.
    const Run rejectAgain = cli({u"reject"_s, rejected});
    QVERIFY2(rejectAgain.code == 0, rejectAgain.err.constData());
    QCOMPARE(m_sandbox.calls(u"AcceptInvoice"_s).size(), 0);
}

void TestIncomingCli::usageErrors_data()
{
    // Each row is one argument list that the program must reject as a usage error.
    QTest::addColumn<QStringList>("args");
    QTest::newRow("accept without uuid") << QStringList{u"accept"_s};
    // Month 13 is not a valid date.
    QTest::newRow("bad date") << QStringList{u"incoming"_s, u"--from"_s, u"2024-13-01"_s, u"--to"_s,
                                             u"2024-01-31"_s};
    QTest::newRow("export without folder") << QStringList{u"export"_s, u"incoming"_s};
    // "purchases" is not an export target.
    QTest::newRow("export of nothing") << QStringList{u"export"_s, u"purchases"_s, u"--out"_s, u"/tmp"_s};
    QTest::newRow("unknown kind") << QStringList{u"export"_s,   u"sent"_s,  u"--kind"_s,
                                                 u"irsaliye"_s, u"--out"_s, u"/tmp"_s};
    QTest::newRow("kind for incoming")
        << QStringList{u"export"_s, u"incoming"_s, u"--kind"_s, u"e-Fatura"_s, u"--out"_s, u"/tmp"_s};
}

void TestIncomingCli::usageErrors()
{
    QFETCH(QStringList, args);
    const Run r = cli(args);
    // Usage errors exit with 2, which sets them apart from the exit 1 of service refusals, and
    // they must also print something to stderr.
    QCOMPARE(r.code, 2);
    QVERIFY(!r.err.isEmpty());
}

// Builds a main that runs the class under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestIncomingCli)
#include "tst_incomingcli.moc"
