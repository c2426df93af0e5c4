// Every send is recorded whatever fails between the program and the integrator, and whichever
// workstation finds out: a table of faults, each ending with every invoice at the integrator once and
// recorded once with the integrator's number, the program's UUID and the envelope.
#include "OutgoingFixture.h"
#include "TestAwait.h"
#include "TestCli.h"
#include "workflows/QueueListing.h"
#include "workflows/SendClaim.h"
#include "workflows/SendResolution.h"
#include "workflows/SendRun.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using namespace efatura::test;

namespace {

const QStringList sendOperations{u"SendBase64StringInvoice"_s, u"SendBase64StringInvoiceWithTemplateCode"_s,
                                 u"SendBase64StringEArchiveData"_s,
                                 u"SendBase64StringEArchiveDataWithTemplateCode"_s};
const QStringList listOperations{u"GetAvailableSentInvoicesByDate"_s, u"GetEArchiveInvoicesByDate"_s};

void tickAll(MemTable &t)
{
    for (int r = 0; r < t.rowCount(); ++r)
        t.set(r, u"SECIM"_s, u"True"_s);
}

// Calls of the send operations the integrator refused as a repeat of a document it holds.
int duplicateRefusals(TestSandbox &sandbox)
{
    int n = 0;
    for (const QJsonValue &c : sandbox.calls()) {
        const QJsonObject o = c.toObject();
        if (o.value(u"operation"_s).toString().startsWith(u"SendBase64String"_s) &&
            (o.value(u"outcome"_s).toString().startsWith(u"Error 1010"_s) ||
             o.value(u"outcome"_s).toString().startsWith(u"Error 1011"_s)))
            ++n;
    }
    return n;
}

enum class Scenario {
    Plain,          // the fault on the way back; the run finds the document in the sent lists itself
    JournalMissing, // nor can the run look it up; another workstation, without its journal, settles it
    DatabaseDown,   // the database goes away during the send; the journal keeps the answer
};

} // namespace

Q_DECLARE_METATYPE(efatura::test::TestSandbox::Fault)
Q_DECLARE_METATYPE(Scenario)

class TestSendFaults : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void faults_data();
    void faults();
    void unfoundIsReleasedOnlyAfterItsTime();
    void answerWithForeignValuesIsNotWritten();
    void journalReplayGoesOnPastRefusal();
    void twoWorkstationsAtOnce();
    void heldSendOutlivesAnEarlyRelease();
    void noCallThatCouldOutliveItsClaim();
    void reconcileSplitsATooLargeSentList();
    void commandLine();

private:
    QueueListing list(SendJournal &journal)
    {
        QueueListingRequest r;
        r.from = OutgoingFixture::baseDate().addDays(-10);
        r.to = OutgoingFixture::baseDate();
        r.db = Database::Baglanti();
        r.journal = &journal;
        r.releaseUnfoundS = DataModule1::instance().settings.integrator.releaseUnfoundS;
        return await(listQueue(r));
    }
    static SendRunRequest request(const MemTable &rows, SendJournal &journal)
    {
        SendRunRequest r;
        r.queue = &rows;
        r.parameters = DataModule1::instance().sqlbilgiler;
        r.db = Database::Baglanti();
        r.journal = &journal;
        r.waitMs = 0;
        r.releaseUnfoundS = DataModule1::instance().settings.integrator.releaseUnfoundS;
        return r;
    }
    SendRunResult sendAll(SendJournal &journal, const std::function<void(SendRunRequest &)> &adjust = {})
    {
        QueueListing l = list(journal);
        tickAll(l.rows);
        SendRunRequest r = request(l.rows, journal);
        if (adjust)
            adjust(r);
        return await(runSend(r));
    }
    QString iniFor(const QString &name)
    {
        const QString ini = m_fx.dir.filePath(name + u".ini"_s);
        if (!DataModule1::instance().settings.save(ini))
            return QString();
        return ini;
    }

    static constexpr int invoices = 6;
    OutgoingFixture m_fx{u"sendfaults"_s};
};

void TestSendFaults::initTestCase()
{
    QString why;
    if (!m_fx.start(&why)) {
        if (!TestDatabase::available())
            QSKIP(qPrintable(why));
        QFAIL(qPrintable(why));
    }
}

void TestSendFaults::init()
{
    QVERIFY(m_fx.reset(invoices));
}

void TestSendFaults::faults_data()
{
    QTest::addColumn<TestSandbox::Fault>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("latencyMs");
    QTest::addColumn<int>("times"); // sends hit; 0: every one
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<bool>("assigned"); // the integrator numbers the documents

    using F = TestSandbox::Fault;
    QTest::newRow("gateway 502 after the integrator took it")
        << F::Gateway << 502 << 0 << 0 << Scenario::Plain << false;
    QTest::newRow("gateway 503 after the integrator took it")
        << F::Gateway << 503 << 0 << 2 << Scenario::Plain << false;
    QTest::newRow("gateway 504 after the integrator took it")
        << F::Gateway << 504 << 0 << 0 << Scenario::Plain << false;
    QTest::newRow("gateway SOAP fault 504 after the integrator took it, fixed numbers")
        << F::GatewayFault << 504 << 0 << 0 << Scenario::Plain << false;
    QTest::newRow("gateway SOAP fault 500 after the integrator took it, numbers assigned")
        << F::GatewayFault << 500 << 0 << 0 << Scenario::Plain << true;
    QTest::newRow("connection dropped after the request")
        << F::Lost << 500 << 0 << 0 << Scenario::Plain << false;
    QTest::newRow("time-out") << F::Latency << 500 << 2500 << 2 << Scenario::Plain << false;
    QTest::newRow("answer cut off") << F::Truncate << 500 << 0 << 0 << Scenario::Plain << false;
    QTest::newRow("refused as already used") << F::Retried << 500 << 0 << 0 << Scenario::Plain << false;
    QTest::newRow("journal missing: another workstation settles it")
        << F::Gateway << 504 << 0 << 0 << Scenario::JournalMissing << false;
    QTest::newRow("gateway SOAP fault 504, journal missing: another workstation settles it, fixed numbers")
        << F::GatewayFault << 504 << 0 << 0 << Scenario::JournalMissing << false;
    QTest::newRow("gateway SOAP fault 504, journal missing: another workstation settles it, numbers assigned")
        << F::GatewayFault << 504 << 0 << 0 << Scenario::JournalMissing << true;
    QTest::newRow("database down after the send")
        << F::Latency << 500 << 800 << 1 << Scenario::DatabaseDown << false;
}

void TestSendFaults::faults()
{
    QFETCH(TestSandbox::Fault, fault);
    QFETCH(int, status);
    QFETCH(int, latencyMs);
    QFETCH(int, times);
    QFETCH(Scenario, scenario);
    QFETCH(bool, assigned);

    if (assigned)
        QVERIFY(numbersByIntegrator());
    DataModule1 &dm = DataModule1::instance();
    if (fault == TestSandbox::Fault::Latency && scenario == Scenario::Plain)
        dm.settings.integrator.timeoutS = 1; // the answer comes after the program stopped waiting
    for (const QString &op : sendOperations)
        QVERIFY(m_fx.sandbox.injectFault(op, fault, times, latencyMs, QString(), status));
    if (scenario == Scenario::JournalMissing)
        for (const QString &op : listOperations)
            QVERIFY(m_fx.sandbox.injectFault(op, TestSandbox::Fault::Http500));

    SendJournal journal(m_fx.journalPath());
    std::optional<qint64> session;
    if (scenario == Scenario::DatabaseDown) {
        auto id = runSql(u"SELECT CONNECTION_ID()"_s);
        QVERIFY(id && id->next());
        session = id->value(0).toLongLong();
        QVERIFY(Database::connect(m_fx.db.settings(), u"killer"_s).ok());
    }
    const SendRunResult first = sendAll(journal, [&](SendRunRequest &r) {
        if (!session)
            return;
        r.progress = [&](int done, int, const QString &) {
            if (done == 0)
                QTimer::singleShot(300, [&] {
                    (void)runSql(u"KILL :s"_s, {{u":s"_s, *session}}, Database::Baglanti(u"killer"_s));
                });
        };
    });
    const QString memo = first.memo.join(u'\n');
    QCOMPARE(first.total, invoices);
    QVERIFY2(m_fx.sandbox.received().size() >= 1, qPrintable(memo));
    // Every line says which invoice it is about.
    for (const QString &line : first.memo)
        QVERIFY2(line.startsWith(u"Fatura No : "_s), qPrintable(memo));

    switch (scenario) {
    case Scenario::Plain:
        m_fx.sandbox.clearFaults();
        // The run itself found every document in the sent lists: nothing failed, nothing left open.
        QVERIFY2(first.allSent(), qPrintable(memo));
        QCOMPARE(first.sent, invoices);
        break;
    case Scenario::JournalMissing: {
        QCOMPARE(first.unresolved.size(), invoices);
        QCOMPARE(first.failed, 0);
        // Until it is settled, nobody sends them again.
        QueueListing meanwhile = list(journal);
        QCOMPARE(meanwhile.rows.rowCount(), invoices);
        for (int r = 0; r < meanwhile.rows.rowCount(); ++r)
            QCOMPARE(meanwhile.rows.text(r, u"DURUM"_s), u"Gönderim sonucu bekleniyor"_s);
        m_fx.sandbox.clearFaults();
        QVERIFY(QFile::remove(m_fx.journalPath()));
        break;
    }
    case Scenario::DatabaseDown:
        m_fx.sandbox.clearFaults();
        QCOMPARE(first.unrecorded.size(), 1);
        QVERIFY2(memo.contains(u"gönderim günlüğünde saklandı"_s), qPrintable(memo));
        Database::disconnect(u"killer"_s);
        QVERIFY(Database::connect(m_fx.db.settings()).ok());
        break;
    }

    // Another workstation (its own journal) lists and sends the whole queue with the way clear.
    m_fx.sandbox.clearCalls();
    dm.settings.integrator.timeoutS = 10;
    SendJournal other(m_fx.dir.filePath(u"ikinci/gonderim-gunlugu.jsonl"_s));
    const SendRunResult second =
        scenario == Scenario::DatabaseDown ? sendAll(journal) : sendAll(other); // the journal writes it back
    QVERIFY2(second.failed == 0 && second.unresolved.isEmpty(), qPrintable(second.memo.join(u'\n')));
    QCOMPARE(duplicateRefusals(m_fx.sandbox), 0);
    const QString wrong = everyInvoiceOnceRecorded(m_fx.sandbox, Database::Baglanti());
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong + u'\n' + memo + u'\n' + second.memo.join(u'\n')));
}

void TestSendFaults::unfoundIsReleasedOnlyAfterItsTime()
{
    // The request never reaches the integrator: it is not in the lists.
    for (const QString &op : sendOperations)
        QVERIFY(m_fx.sandbox.injectFault(op, TestSandbox::Fault::Drop));
    SendJournal journal(m_fx.journalPath());
    const SendRunResult first = sendAll(journal);
    m_fx.sandbox.clearFaults();
    QCOMPARE(first.unresolved.size(), invoices);
    QCOMPARE(m_fx.sandbox.received().size(), 0);
    QVERIFY2(first.memo.join(u'\n').contains(u"dakika içinde de görünmezse"_s),
             qPrintable(first.memo.join(u'\n')));

    // Within its time a claim stays: the integrator may still be at work on it.
    const SendRunResult early = sendAll(journal);
    QCOMPARE(early.sent, 0);
    QCOMPARE(early.unresolved.size(), invoices);
    QCOMPARE(m_fx.sandbox.received().size(), 0);

    // However early this workstation is set to give claims back, another may still be sending them.
    DataModule1::instance().settings.integrator.releaseUnfoundS = 0;
    QCOMPARE(list(journal).notes.filter(u"yeniden gönderilebilir"_s).size(), 0);
    QCOMPARE(claim::claimedInvoices(Database::Baglanti())->size(), invoices);

    // Once its time has passed it is given back, and the next run sends it.
    QVERIFY(moveServerClock(sendtimes::MinReleaseUnfoundS + 5));
    QueueListing released = list(journal);
    QVERIFY(moveServerClock(0));
    QCOMPARE(released.notes.size(), invoices);
    for (const QString &note : std::as_const(released.notes))
        QVERIFY2(note.contains(u"yeniden gönderilebilir"_s), qPrintable(note));
    QCOMPARE(claim::claimedInvoices(Database::Baglanti())->size(), 0);
    QVERIFY(sendAll(journal).allSent());
    const QString wrong = everyInvoiceOnceRecorded(m_fx.sandbox, Database::Baglanti());
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    DataModule1::instance().settings.integrator.releaseUnfoundS = 900;
}

void TestSendFaults::answerWithForeignValuesIsNotWritten()
{
    // A claimed invoice the integrator holds; the answer that comes back names another UUID and a number
    // that is a path. Nothing of it is written: the lists give the values that are.
    SendJournal journal(m_fx.journalPath());
    QueueListing l = list(journal);
    const QString eId = l.rows.text(0, u"E_ID"_s);
    const QString belgeno = l.rows.text(0, u"BELGENO"_s);
    const QString uuid = claim::newUuid(claim::serverNow(Database::Baglanti()).value());
    QCOMPARE(claim::take(eId, uuid, Database::Baglanti()).value(), claim::Outcome::Claimed);
    QCOMPARE(claim::take(eId, claim::newUuid(QDateTime::currentDateTime()), Database::Baglanti()).value(),
             claim::Outcome::Taken);

    const queue::SentRecord foreign{eId, true, u"ENV"_s, u"../../x/y"_s, u"../../x/y"_s, QDate(2024, 3, 15)};
    QVERIFY(claim::recordProblem(foreign, uuid, claim::columnWidths(Database::Baglanti())));
    SendJournal::Attempt a;
    a.id = uuid;
    a.eId = eId;
    a.invoiceRef = belgeno;
    a.invoiceDate = l.rows.date(0, u"TARIH"_s);
    QVERIFY(journal.started(a).ok());
    QVERIFY(journal.sent(uuid, foreign.envelopeId, foreign.invoiceNumber, foreign.uuid).ok());
    const JournalReplay replay = applyPendingSends(journal, Database::Baglanti());
    QCOMPARE(replay.refused.size(), 1);
    QVERIFY(replay.messages().join(u'\n').contains(u"belgedeki ETTN değil"_s));
    QCOMPARE(scalar(u"SELECT GIB_UUID FROM fatura_ust WHERE E_ID=:e"_s, {{u":e"_s, eId}}).toString(), uuid);
    QCOMPARE(scalar(u"SELECT DURUM_KODU FROM e_fatura WHERE E_ID=:e"_s, {{u":e"_s, eId}}).toString(), u"1"_s);

    // The integrator does not list it: the journal's word that it was taken keeps it from going again,
    // whatever the time.
    QVERIFY(moveServerClock(sendtimes::MinReleaseUnfoundS + 5));
    QueueListing after = list(journal);
    QVERIFY(moveServerClock(0));
    QVERIFY2(after.notes.join(u'\n').contains(u"aldığını bildirmişti"_s),
             qPrintable(after.notes.join(u'\n')));
    QCOMPARE(scalar(u"SELECT GIB_UUID FROM fatura_ust WHERE E_ID=:e"_s, {{u":e"_s, eId}}).toString(), uuid);
}

void TestSendFaults::journalReplayGoesOnPastRefusal()
{
    SendJournal journal(m_fx.journalPath());
    QueueListing l = list(journal);
    QStringList ids;
    // Three sends the database did not take when they happened; the first answer's number is too long
    // for LOGO_EVRAKNO.
    const QDateTime now = claim::serverNow(Database::Baglanti()).value();
    for (int r = 0; r < 3; ++r) {
        const QString eId = l.rows.text(r, u"E_ID"_s);
        const QString uuid = claim::newUuid(now);
        QCOMPARE(claim::take(eId, uuid, Database::Baglanti()).value(), claim::Outcome::Claimed);
        SendJournal::Attempt a;
        a.id = uuid;
        a.eId = eId;
        a.invoiceRef = l.rows.text(r, u"BELGENO"_s);
        a.invoiceDate = l.rows.date(r, u"TARIH"_s);
        a.sendDate = QDate(2024, 3, 15);
        QVERIFY(journal.started(a).ok());
        const QString number =
            r == 0 ? u"ZEF2024000000001ZEF2024000000001"_s : u"ZEF20240000000%1"_s.arg(r + 10);
        QVERIFY(journal.sent(uuid, u"ENV-%1"_s.arg(r), number, uuid).ok());
        ids << uuid;
    }
    const JournalReplay replay = applyPendingSends(journal, Database::Baglanti());
    QCOMPARE(replay.recorded.size(), 2);
    QCOMPARE(replay.refused.size(), 1);
    QCOMPARE(replay.refused.first().attempt.id, ids.first());
    QVERIFY2(replay.refused.first().reason.contains(u"LOGO_EVRAKNO"_s),
             qPrintable(replay.refused.first().reason));
    const QString line = replay.messages().join(u'\n');
    QVERIFY2(line.contains(l.rows.text(0, u"BELGENO"_s)) && line.contains(ids.first()), qPrintable(line));
    QCOMPARE(scalar(u"SELECT COUNT(*) FROM e_fatura WHERE DURUM_KODU='4'"_s).toInt(), 2);

    // The command line lists it, and drops it once a person has settled it.
    const QString ini = iniFor(u"gunluk"_s);
    const CliRun listed = runCli(ini, {u"journal"_s});
    QCOMPARE(listed.code, 0);
    const QString out = QString::fromUtf8(listed.out);
    QVERIFY2(out.contains(ids.first()) && out.contains(u"gönderildi, kaydedilmedi"_s), qPrintable(out));
    QVERIFY2(!out.contains(ids.at(1)), qPrintable(out));
    QCOMPARE(runCli(ini, {u"journal"_s, u"--drop"_s, u"yok"_s}).code, 2);
    const CliRun dropped = runCli(ini, {u"journal"_s, u"--drop"_s, ids.first()});
    QVERIFY2(dropped.code == 0, qPrintable(QString::fromUtf8(dropped.out + dropped.err)));
    QCOMPARE(runCli(ini, {u"journal"_s, u"--drop"_s, ids.first()}).code, 2); // settled already
    QVERIFY(!QString::fromUtf8(runCli(ini, {u"journal"_s}).out).contains(ids.first()));
    const QJsonObject all = runCli(ini, {u"--json"_s, u"journal"_s, u"--all"_s}).json();
    QCOMPARE(all.value(u"attempts"_s).toArray().size(), 3);
}

void TestSendFaults::twoWorkstationsAtOnce()
{
    // Two command-line runs, each with its own connection and its own per-user folder (no journal in
    // common), over the same queue; every send slowed down so that they overlap.
    for (const QString &op : sendOperations)
        QVERIFY(m_fx.sandbox.injectFault(op, TestSandbox::Fault::Latency, 0, 150));
    const QString ini = iniFor(u"iki"_s);
    const QString from = OutgoingFixture::baseDate().addDays(-10).toString(Qt::ISODate);
    const QString to = OutgoingFixture::baseDate().toString(Qt::ISODate);
    QProcess a, b;
    int n = 0;
    for (QProcess *p : {&a, &b}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_DATA_HOME"_s, m_fx.dir.filePath(u"kullanici%1"_s.arg(++n)));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(binaryPath(u"bin/efatura-cli"_s),
                 {u"--settings"_s, ini, u"send"_s, u"--from"_s, from, u"--to"_s, to, u"--all"_s});
    }
    QVERIFY(a.waitForFinished(120000));
    QVERIFY(b.waitForFinished(120000));
    m_fx.sandbox.clearFaults();
    const QString out = QString::fromUtf8(a.readAll()) + u"\n----\n"_s + QString::fromUtf8(b.readAll());
    // Neither reports the other's invoices as failures.
    QVERIFY2(a.exitCode() == 0 && b.exitCode() == 0, qPrintable(out));
    QCOMPARE(duplicateRefusals(m_fx.sandbox), 0);
    const QString wrong = everyInvoiceOnceRecorded(m_fx.sandbox, Database::Baglanti());
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong + u'\n' + out));
}

void TestSendFaults::heldSendOutlivesAnEarlyRelease()
{
    // One workstation's send is held 20 s on its way to the integrator. Meanwhile another, set to give
    // claims back after 10 s, lists the queue and sends the same invoice once the claim is 11 s old.
    QVERIFY(numbersByIntegrator()); // a second send would be a second document
    DataModule1 &dm = DataModule1::instance();
    SendJournal journal(m_fx.journalPath());
    const QueueListing l = list(journal);
    const QString belgeno = l.rows.text(0, u"BELGENO"_s);
    for (const QString &op : sendOperations)
        QVERIFY(m_fx.sandbox.injectFault(op, TestSandbox::Fault::Held, 0, 20000));
    dm.settings.integrator.timeoutS = 40;
    const QString ini = iniFor(u"bekleyen"_s);
    const QString from = OutgoingFixture::baseDate().addDays(-10).toString(Qt::ISODate);
    const QString to = OutgoingFixture::baseDate().toString(Qt::ISODate);
    QProcess held;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_DATA_HOME"_s, m_fx.dir.filePath(u"bekleyen"_s));
    held.setProcessEnvironment(env);
    held.setProcessChannelMode(QProcess::MergedChannels);
    held.start(binaryPath(u"bin/efatura-cli"_s),
               {u"--settings"_s, ini, u"send"_s, u"--from"_s, from, u"--to"_s, to, u"--belgeno"_s, belgeno});
    QTRY_VERIFY_WITH_TIMEOUT(claim::claimedInvoices(Database::Baglanti())->size() == 1, 20000);
    QTest::qWait(11000);
    QCOMPARE(m_fx.sandbox.received().size(), 0); // still on its way

    dm.settings.integrator.releaseUnfoundS = 10;
    SendJournal other(m_fx.dir.filePath(u"erken/gonderim-gunlugu.jsonl"_s));
    QueueListing mine = list(other);
    QVERIFY2(mine.notes.filter(u"yeniden gönderilebilir"_s).isEmpty(), qPrintable(mine.notes.join(u'\n')));
    for (int r = 0; r < mine.rows.rowCount(); ++r)
        mine.rows.set(r, u"SECIM"_s, mine.rows.text(r, u"BELGENO"_s) == belgeno ? u"True"_s : u"False"_s);
    const SendRunResult early = await(runSend(request(mine.rows, other)));
    const QString earlyMemo = early.memo.join(u'\n');
    QCOMPARE(early.sent, 0);
    QCOMPARE(early.failed, 0);
    QVERIFY2(earlyMemo.contains(u"başka bir iş istasyonu tarafından gönderiliyor"_s), qPrintable(earlyMemo));

    QVERIFY(held.waitForFinished(60000));
    m_fx.sandbox.clearFaults();
    const QString heldOut = QString::fromUtf8(held.readAll());
    QVERIFY2(held.exitCode() == 0, qPrintable(heldOut));
    QCOMPARE(m_fx.sandbox.received().size(), 1);

    // The rest of the queue, with the way clear: every invoice once, recorded.
    dm.settings.integrator.releaseUnfoundS = 900;
    dm.settings.integrator.timeoutS = 10;
    QVERIFY2(sendAll(other).allSent(), qPrintable(heldOut));
    const QString wrong = everyInvoiceOnceRecorded(m_fx.sandbox, Database::Baglanti());
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong + u'\n' + heldOut + u'\n' + earlyMemo));
}

void TestSendFaults::noCallThatCouldOutliveItsClaim()
{
    // A send call that could last beyond the time after which any workstation may give its claim back
    // is not started: the invoice goes back to the queue, nothing reaches the integrator.
    DataModule1 &dm = DataModule1::instance();
    dm.settings.integrator.timeoutS = sendtimes::SendDeadlineS + 1;
    SendJournal journal(m_fx.journalPath());
    const SendRunResult run = sendAll(journal);
    dm.settings.integrator.timeoutS = 10;
    const QString memo = run.memo.join(u'\n');
    QCOMPARE(run.sent, 0);
    QCOMPARE(run.failed, invoices);
    QVERIFY(run.unresolved.isEmpty());
    QCOMPARE(m_fx.sandbox.received().size(), 0);
    QCOMPARE(callsOf(m_fx.sandbox, u"SendBase64String"_s).size(), 0);
    QCOMPARE(run.memo.filter(u"Gönderim çağrısı başlatılmadı"_s).size(), invoices);
    for (const QString &line : run.memo)
        QVERIFY2(line.startsWith(u"Fatura No : "_s), qPrintable(memo));
    QCOMPARE(claim::claimedInvoices(Database::Baglanti())->size(), 0);
    QVERIFY2(sendAll(journal).allSent(), qPrintable(memo));
    const QString wrong = everyInvoiceOnceRecorded(m_fx.sandbox, Database::Baglanti());
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
}

void TestSendFaults::reconcileSplitsATooLargeSentList()
{
    // Every send taken, every answer lost, and the sent lists out of reach: all left claimed.
    for (const QString &op : sendOperations)
        QVERIFY(m_fx.sandbox.injectFault(op, TestSandbox::Fault::Lost));
    for (const QString &op : listOperations)
        QVERIFY(m_fx.sandbox.injectFault(op, TestSandbox::Fault::Http500));
    SendJournal journal(m_fx.journalPath());
    QCOMPARE(sendAll(journal).unresolved.size(), invoices);
    m_fx.sandbox.clearFaults();
    QCOMPARE(m_fx.sandbox.received().size(), invoices);
    const QString from = OutgoingFixture::baseDate().addDays(-10).toString(Qt::ISODate);
    const QString to = OutgoingFixture::baseDate().toString(Qt::ISODate);

    // An answer limit the list of all those days passes: the days are asked for in halves, down to the
    // one day they were all sent on, whose list alone is still too large. That day and the key to raise
    // are named; nothing is released or recorded on a guess.
    DataModule1 &dm = DataModule1::instance();
    dm.settings.integrator.maxAnswerKB = 2;
    const QString small = iniFor(u"kucuk"_s);
    dm.settings.integrator.maxAnswerKB = 64 * 1024;
    m_fx.sandbox.clearCalls();
    const CliRun cut = runCli(small, {u"reconcile"_s, u"--from"_s, from, u"--to"_s, to}, 120000);
    const QString cutOut = QString::fromUtf8(cut.out + cut.err);
    QVERIFY2(cut.code != 0, qPrintable(cutOut));
    QVERIFY2(cutOut.contains(
                 u"%1 tarihli e-Fatura gönderilen fatura listesi tek başına yanıt sınırını (2 KB)"_s.arg(
                     QDate::currentDate().toString(u"dd.MM.yyyy"_s))) &&
                 cutOut.contains(u"max_answer_kb"_s),
             qPrintable(cutOut));
    QVERIFY(callsOf(m_fx.sandbox, u"GetAvailableSentInvoicesByDate"_s).size() > 2);
    QCOMPARE(claim::claimedInvoices(Database::Baglanti())->size(), invoices);

    // With room for that day, every invoice is found and recorded.
    const CliRun reconciled =
        runCli(iniFor(u"genis"_s), {u"reconcile"_s, u"--from"_s, from, u"--to"_s, to}, 120000);
    const QString out = QString::fromUtf8(reconciled.out + reconciled.err);
    QVERIFY2(reconciled.code == 0, qPrintable(out));
    QCOMPARE(QString::fromUtf8(reconciled.out).count(u"bulundu ve kaydedildi"_s), invoices);
    QCOMPARE(claim::claimedInvoices(Database::Baglanti())->size(), 0);
    const QString wrong = everyInvoiceOnceRecorded(m_fx.sandbox, Database::Baglanti());
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong + u'\n' + out));
}

void TestSendFaults::commandLine()
{
    // send --all through a gateway that answers 504 after each send...
    const QString ini = iniFor(u"gecit"_s);
    const QString from = OutgoingFixture::baseDate().addDays(-10).toString(Qt::ISODate);
    const QString to = OutgoingFixture::baseDate().toString(Qt::ISODate);
    for (const QString &op : sendOperations)
        QVERIFY(m_fx.sandbox.injectFault(op, TestSandbox::Fault::Gateway, 0, 0, QString(), 504));
    const CliRun first = runCli(ini, {u"send"_s, u"--from"_s, from, u"--to"_s, to, u"--all"_s}, 120000);
    m_fx.sandbox.clearFaults();
    const QString firstOut = QString::fromUtf8(first.out);
    QVERIFY2(firstOut.contains(u"HTTP 504"_s), qPrintable(firstOut));
    QVERIFY2(first.code == 0, qPrintable(firstOut + QString::fromUtf8(first.err)));

    // ...then queue and send --all from another workstation (a fresh per-user folder): nothing left to send.
    m_fx.sandbox.clearCalls();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_DATA_HOME"_s, m_fx.dir.filePath(u"baska"_s));
    QProcess queue;
    queue.setProcessEnvironment(env);
    queue.start(binaryPath(u"bin/efatura-cli"_s),
                {u"--settings"_s, ini, u"queue"_s, u"--from"_s, from, u"--to"_s, to});
    QVERIFY(queue.waitForFinished(60000));
    QCOMPARE(queue.exitCode(), 0);
    const QString listed = QString::fromUtf8(queue.readAllStandardOutput());
    QVERIFY2(listed.contains(QRegularExpression(u"(^|\\n)0 fatura "_s)), qPrintable(listed));
    QCOMPARE(duplicateRefusals(m_fx.sandbox), 0);
    QString wrong = everyInvoiceOnceRecorded(m_fx.sandbox, Database::Baglanti());
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));

    // reconcile: a claim the integrator holds is recorded, one it does not is given back; one line each.
    QVERIFY(m_fx.reset(invoices));
    SendJournal journal(m_fx.journalPath());
    QueueListing l = list(journal);
    const QString found = l.rows.text(0, u"BELGENO"_s);
    const QString missing = l.rows.text(1, u"BELGENO"_s);
    for (const QString &op : sendOperations)
        QVERIFY(m_fx.sandbox.injectFault(op, TestSandbox::Fault::Lost, 1));
    for (const QString &op : listOperations)
        QVERIFY(m_fx.sandbox.injectFault(op, TestSandbox::Fault::Http500));
    QueueListing one = list(journal);
    for (int r = 0; r < one.rows.rowCount(); ++r)
        one.rows.set(r, u"SECIM"_s, r == 0 ? u"True"_s : u"False"_s);
    QCOMPARE(await(runSend(request(one.rows, journal))).unresolved, QStringList{found});
    m_fx.sandbox.clearFaults();
    const QString eId = l.rows.text(1, u"E_ID"_s);
    const QString lost = claim::newUuid(QDateTime::currentDateTime().addSecs(-3600));
    QCOMPARE(claim::take(eId, lost, Database::Baglanti()).value(), claim::Outcome::Claimed);

    const CliRun reconciled = runCli(ini, {u"reconcile"_s, u"--from"_s, from, u"--to"_s, to}, 120000);
    const QString out = QString::fromUtf8(reconciled.out);
    QVERIFY2(reconciled.code == 0, qPrintable(out + QString::fromUtf8(reconciled.err)));
    const QStringList lines = out.trimmed().split(u'\n');
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines.filter(found).first().contains(u"bulundu ve kaydedildi"_s), qPrintable(out));
    QVERIFY2(lines.filter(missing).first().contains(u"yeniden gönderilebilir"_s), qPrintable(out));
    QCOMPARE(scalar(u"SELECT GIB_UUID FROM fatura_ust WHERE E_ID=:e"_s, {{u":e"_s, eId}}).toString(),
             QString());
    const CliRun again = runCli(ini, {u"reconcile"_s, u"--from"_s, from, u"--to"_s, to});
    QCOMPARE(again.code, 0);
    QVERIFY(QString::fromUtf8(again.out).contains(u"Sonucu kaydedilmemiş gönderim yok."_s));
}

QTEST_MAIN(TestSendFaults)
#include "tst_sendfaults.moc"
