// The company database grown to a Galera cluster, each workstation writing to its own node: the claim
// still lets exactly one workstation send each invoice. Needs the two-node cluster scripts/test starts
// for the tests labelled "galera" (EFATURA_TEST_GALERA_PORTS).
#include "OutgoingFixture.h"
#include "TestAwait.h"
#include "TestCli.h"
#include "workflows/IncomingInvoices.h"
#include "workflows/SendClaim.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>

#include <atomic>
#include <thread>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using namespace efatura::test;

namespace {

// Runs three tests against a two-node Galera cluster through two Qt connections, the default one
// on the first port and nodeTwo on the second, checking that claiming, sending and accepting from
// both nodes at once still give one winner per invoice. initTestCase creates the database through
// the first node, connects nodeTwo with replication-aware reads and starts the sandbox integrator.
// init reloads 30 demo invoices before each test and waits until node two shows them. nodesAgree
// polls both nodes until a query gives the same value, and conflicts sums Galera's abort counters
// so each test can log how many conflicts it caused.
const QString nodeTwo = u"ikinci_dugum"_s;

// Galera's counters of one node: commits that failed certification and transactions aborted for a
// replicated one.
qint64 conflicts(const QSqlDatabase &db)
{
    qint64 n = 0;
    QSqlQuery q(db);
    // SHOW STATUS rows hold the variable name in column 0 and its value in column 1; if the query
    // fails the function returns 0.
    if (q.exec(
            u"SHOW GLOBAL STATUS WHERE Variable_name IN ('wsrep_local_cert_failures','wsrep_local_bf_aborts')"_s))
        while (q.next())
            n += q.value(1).toLongLong();
    return n;
}

} // namespace

class TestSendGalera : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void claimHoldsAcrossNodes();
    void twoWorkstationsOnTwoNodes();
    void acceptOnTwoNodes();

private:
    // Waits until the second node has applied everything the first committed.
    bool nodesAgree(const QString &sql)
    {
        // Tries up to 300 times with 100 ms pauses, so it gives up after roughly 30 s plus query
        // time; a failed query or an empty result on node two counts as disagreement.
        for (int i = 0; i < 300; ++i) {
            const QVariant one = scalar(sql);
            QSqlQuery two(Database::Baglanti(nodeTwo));
            if (two.exec(sql) && two.next() && two.value(0) == one)
                return true;
            QTest::qWait(100);
        }
        return false;
    }

    // Index 0 serves m_db and the default connection, index 1 serves nodeTwo; workstation n in the
    // tests below uses m_ports.at(n).
    QList<int> m_ports;
    std::unique_ptr<TestDatabase> m_db;
    QTemporaryDir m_dir;
    TestSandbox m_sandbox;
};

void TestSendGalera::initTestCase()
{
    // Per-user data goes under the temporary directory, so runs do not touch the real user's
    // files.
    qputenv("XDG_DATA_HOME", m_dir.filePath(u"xdg"_s).toUtf8());
    m_ports = TestDatabase::galeraPorts();
    if (m_ports.isEmpty()) {
        // scripts/test starts the cluster whenever a chosen test is labelled "galera": without it the
        // test cannot say anything, and under the script that is a fault.
        if (TestDatabase::available())
            QFAIL("scripts/test started no Galera cluster (EFATURA_TEST_GALERA_PORTS is empty)");
        QSKIP("needs the Galera cluster that scripts/test starts");
    }
    // The schema is created only on node one; Galera replicates it, and the nodesAgree check below
    // waits for that.
    m_db = std::make_unique<TestDatabase>(u"galera"_s, m_ports.at(0));
    const Status created = m_db->create();
    QVERIFY2(created.ok(), qPrintable(created ? QString() : created.error().fullText()));
    Settings::Database second = m_db->settings();
    second.port = m_ports.at(1);
    QVERIFY(Database::connect(second, nodeTwo).ok());
    // With wsrep_sync_wait=1, reads on this session wait until the node has applied writes already
    // committed in the cluster, so node two's answers are not stale.
    QSqlQuery(Database::Baglanti(nodeTwo)).exec(u"SET SESSION wsrep_sync_wait=1"_s);
    // Raises the GROUP_CONCAT limit on both nodes so the per-invoice lists compared below are not
    // cut at the 1024-byte default, where two lists that differ late could compare equal.
    for (const QString &node : {Database::connectionName(), nodeTwo})
        QSqlQuery(Database::Baglanti(node)).exec(u"SET SESSION group_concat_max_len=1000000"_s);
    QVERIFY2(nodesAgree(u"SELECT COUNT(*) FROM information_schema.tables WHERE table_schema=DATABASE()"_s),
             "the second node never saw the schema");
    QVERIFY2(m_sandbox.start(), qPrintable(m_sandbox.errorString()));
}

void TestSendGalera::init()
{
    demo::Options options;
    // The tests below count against these 30 invoices.
    options.count = 30;
    options.baseDate = OutgoingFixture::baseDate();
    options.outputFolder = m_dir.filePath(u"giden"_s);
    options.xsltEfatura = options.xsltEarsiv = sourcePath(u"tests/data/document/stil.xslt"_s);
    QVERIFY(demo::load(Database::Baglanti(), options));
    QVERIFY(m_sandbox.resetToDemo());
    m_sandbox.clearFaults();
    m_sandbox.clearCalls();
    DataModule1 &dm = DataModule1::instance();
    dm.settings = m_sandbox.settings();
    // The workflows use m_db's settings, which point at node one; the second test overrides the
    // port per process.
    dm.settings.database = m_db->settings();
    dm.settings.waits.sendMs = 0;
    QVERIFY(dm.reloadParameters().ok());
    // The demo data is written through node one, so each test starts only once node two holds the
    // same number of invoices.
    QVERIFY(nodesAgree(u"SELECT COUNT(*) FROM fatura_ust"_s));
}

void TestSendGalera::cleanupTestCase()
{
    Database::disconnect(nodeTwo);
}

void TestSendGalera::claimHoldsAcrossNodes()
{
    QStringList ids;
    // A fixed order makes index i name the same invoice in both threads.
    auto q = runSql(u"SELECT E_ID FROM e_fatura ORDER BY SN"_s);
    QVERIFY(q.ok());
    while (q->next())
        ids << q->value(0).toString();
    QCOMPARE(ids.size(), 30);

    // Two workstations, one per node, claim every invoice at the same moment: both meet before each one.
    const qint64 before = conflicts(Database::Baglanti()) + conflicts(Database::Baglanti(nodeTwo));
    std::atomic_int ready{0};
    // One barrier per invoice: each thread bumps it after reading the server time and waits for it
    // to reach 2, so both take() calls for invoice i start together.
    std::vector<std::atomic_int> arrived(ids.size());
    QList<int> wins[2];
    QString failures[2];
    const auto workstation = [&](int n) {
        const QString name = u"ws%1"_s.arg(n);
        {
            Settings::Database s = m_db->settings();
            s.port = m_ports.at(n);
            // On a failed connection the thread still bumps ready and every arrived counter, so
            // the other thread's barriers reach 2 and it does not spin forever.
            if (const Status c = Database::connect(s, name); !c) {
                failures[n] = c.error().fullText();
                ++ready;
                for (auto &a : arrived)
                    ++a;
                return;
            }
            const QSqlDatabase db = Database::Baglanti(name);
            ++ready;
            while (ready.load() < 2)
                std::this_thread::yield();
            for (int i = 0; i < ids.size(); ++i) {
                // Each thread reads the time from its own node, and the claim UUID is built from
                // it; if that read fails, its error flows into taken and is recorded as a failure.
                const auto now = claim::serverNow(db);
                ++arrived[i];
                while (arrived[i].load() < 2)
                    std::this_thread::yield();
                const auto taken = now ? claim::take(ids.at(i), claim::newUuid(*now), db)
                                       : Result<claim::Outcome>(now.error());
                if (!taken)
                    failures[n] += taken.error().fullText() + u'\n';
                else if (*taken == claim::Outcome::Claimed)
                    wins[n].append(i);
            }
        }
        Database::disconnect(name);
    };
    // Thread 0 works through node one and thread 1 through node two.
    std::thread one(workstation, 0), two(workstation, 1);
    one.join();
    two.join();
    // Each thread writes only its own wins and failures slot, so the lists need no locking.
    QVERIFY2(failures[0].isEmpty() && failures[1].isEmpty(), qPrintable(failures[0] + failures[1]));

    // Each invoice was claimed exactly once, and both nodes hold the winner's UUID.
    QSet<int> all;
    // An index in both win lists fails at once; with no overlap, a total of 30 (for example 17 +
    // 13) means every invoice was claimed exactly once.
    for (const QList<int> &w : wins)
        for (int i : w) {
            QVERIFY2(!all.contains(i), qPrintable(u"claimed twice: %1"_s.arg(ids.at(i))));
            all.insert(i);
        }
    QCOMPARE(all.size(), ids.size());
    // Both nodes must end with the same UUID on every invoice, that is the winner's.
    QVERIFY(nodesAgree(u"SELECT GROUP_CONCAT(GIB_UUID ORDER BY E_ID) FROM fatura_ust"_s));
    qInfo("claims: %lld on node 1, %lld on node 2; Galera conflicts: %lld", qint64(wins[0].size()),
          qint64(wins[1].size()),
          conflicts(Database::Baglanti()) + conflicts(Database::Baglanti(nodeTwo)) - before);
}

void TestSendGalera::twoWorkstationsOnTwoNodes()
{
    // Numbers the integrator assigns: the documents carry none of GİB's form.
    QVERIFY(TestDatabase::exec(u"UPDATE fatura_ust SET FATURANO=CONCAT('T', RIGHT(REFNO, 6))"_s).ok());
    // A return invoice names the returned one by a number of GİB's form, which these lack: GİB's rules
    // refuse it before sending, so here every invoice is a sale.
    QVERIFY(
        TestDatabase::exec(u"UPDATE fatura_ust SET E_FATURA_TIPI='SATIS' WHERE E_FATURA_TIPI='IADE'"_s).ok());
    // Node two must see the new numbers before a CLI process starts reading through it.
    QVERIFY(nodesAgree(u"SELECT GROUP_CONCAT(FATURANO ORDER BY REFNO) FROM fatura_ust"_s));
    // Sends on both document kinds get a latency fault, so the two processes' sends overlap in
    // time.
    for (const QString &op :
         {u"SendBase64StringInvoiceWithTemplateCode"_s, u"SendBase64StringEArchiveDataWithTemplateCode"_s})
        QVERIFY(m_sandbox.injectFault(op, TestSandbox::Fault::Latency, 0, 40));

    const QString from = OutgoingFixture::baseDate().addDays(-10).toString(Qt::ISODate);
    const QString to = OutgoingFixture::baseDate().toString(Qt::ISODate);
    QProcess runs[2];
    const qint64 before = conflicts(Database::Baglanti()) + conflicts(Database::Baglanti(nodeTwo));
    QElapsedTimer clock;
    clock.start();
    // Each process gets its own settings file with its node's port and its own data directory, so
    // the two share only the cluster and the sandbox.
    for (int n = 0; n < 2; ++n) {
        Settings s = DataModule1::instance().settings;
        s.database.port = m_ports.at(n);
        const QString ini = m_dir.filePath(u"dugum%1.ini"_s.arg(n + 1));
        QVERIFY(s.save(ini).ok());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_DATA_HOME"_s, m_dir.filePath(u"kullanici%1"_s.arg(n + 1)));
        runs[n].setProcessEnvironment(env);
        // Both processes start before either is awaited, so they run at the same time.
        runs[n].start(binaryPath(u"bin/efatura-cli"_s),
                      {u"--settings"_s, ini, u"send"_s, u"--from"_s, from, u"--to"_s, to, u"--all"_s});
    }
    QString out;
    int sentBy[2] = {0, 0};
    for (int n = 0; n < 2; ++n) {
        QVERIFY(runs[n].waitForFinished(240000));
        const QString o = QString::fromUtf8(runs[n].readAllStandardOutput());
        out += u"--- node %1 (exit %2)\n"_s.arg(n + 1).arg(runs[n].exitCode()) + o;
        // The second number in the summary line is what that process sent, e.g. "30 faturadan 14
        // gönderildi" gives 14; with no match the count stays 0.
        const auto m = QRegularExpression(u"(\\d+) faturadan (\\d+) gönderildi"_s).match(o);
        if (m.hasMatch())
            sentBy[n] = m.captured(2).toInt();
        // Standard error is read and shown only when the exit code is not zero.
        QVERIFY2(runs[n].exitCode() == 0,
                 qPrintable(out + QString::fromUtf8(runs[n].readAllStandardError())));
    }
    const qint64 ms = clock.elapsed();
    m_sandbox.clearFaults();

    // Every invoice went to the integrator once and is recorded once, on both nodes.
    QCOMPARE(m_sandbox.received().size(), 30);
    QCOMPARE(sentBy[0] + sentBy[1], 30);
    QVERIFY(
        nodesAgree(u"SELECT GROUP_CONCAT(CONCAT(GIB_UUID, LOGO_EVRAKNO) ORDER BY E_ID) FROM fatura_ust"_s));
    // The record check runs on each node separately, since each node must hold the whole result.
    for (const QString &node : {Database::connectionName(), nodeTwo}) {
        const QString wrong = everyInvoiceOnceRecorded(m_sandbox, Database::Baglanti(node));
        QVERIFY2(wrong.isEmpty(), qPrintable(node + u": "_s + wrong + u'\n' + out));
    }
    qInfo("30 invoices from two workstations on two nodes in %lld ms: %d sent through node 1, %d through "
          "node 2; Galera conflicts: %lld",
          ms, sentBy[0], sentBy[1],
          conflicts(Database::Baglanti()) + conflicts(Database::Baglanti(nodeTwo)) - before);
}

void TestSendGalera::acceptOnTwoNodes()
{
    // Both workstations accept the same incoming invoice at once, each through its own node: a named
    // lock would be granted on both. The integrator accepts it once; gelen_uid gets one row.
    const QString uid =
        m_sandbox.addIncoming({{u"id"_s, u"GLN2023000000777"_s},
                               {u"profileId"_s, u"TICARIFATURA"_s},
                               {u"issueDate"_s, u"2023-06-05"_s},
                               {u"supplier"_s, QJsonObject{{u"id"_s, u"3880426915"_s},
                                                           {u"name"_s, u"Güneş Oto Yedek Parça A.Ş."_s}}},
                               {u"lines"_s, QJsonArray{QJsonObject{{u"name"_s, u"Fren balatası"_s},
                                                                   {u"quantity"_s, 2},
                                                                   {u"unitPrice"_s, 500},
                                                                   {u"vatPercent"_s, 20}}}}});
    QVERIFY(!uid.isEmpty());
    // The table is emptied first, so the final count holds only the rows written by this test.
    QVERIFY(TestDatabase::exec(u"DELETE FROM gelen_uid"_s).ok());
    // Latency keeps the first acceptance in flight while the second one starts on the other node.
    QVERIFY(m_sandbox.injectFault(u"AcceptInvoice"_s, TestSandbox::Fault::Latency, 0, 300));
    const integrator::TicketCache cache(m_sandbox.client(), TestSandbox::demoCredentials());
    // Each slot stays empty until its coroutine finishes; whichever finishes second quits the
    // loop.
    std::optional<Result<AcceptOutcome>> done[2];
    QEventLoop loop;
    const auto accept = [&](int n) -> QCoro::Task<> {
        IncomingOptions o;
        o.archiveFolder = m_dir.filePath(u"arsiv%1"_s.arg(n));
        o.tempFolder = m_dir.filePath(u"temp"_s);
        o.archiveWaitMs = 0;
        // The connection name selects the node this workstation works through.
        o.connectionName = n == 0 ? Database::connectionName() : nodeTwo;
        done[n].emplace(co_await acceptIncoming(cache, uid, o));
        if (done[0] && done[1])
            loop.quit();
    };
    QCoro::Task<> a = accept(0);
    QCoro::Task<> b = accept(1);
    // A quit() before exec() would be lost, so the loop runs only when a task is still pending;
    // otherwise it would hang.
    if (!(done[0] && done[1]))
        loop.exec();
    m_sandbox.clearFaults();

    int accepted = 0;
    for (int n = 0; n < 2; ++n) {
        QVERIFY2(done[n]->ok(), qPrintable(done[n]->ok() ? QString() : done[n]->error().fullText()));
        const AcceptOutcome &o = done[n]->value();
        QVERIFY(o.kind != AcceptOutcome::Kind::Refused);
        // A workstation that found the invoice already accepted is not counted, so exactly one
        // fresh acceptance must remain.
        accepted += o.kind == AcceptOutcome::Kind::Accepted && !o.acceptedEarlier;
        // Any acceptance, fresh or earlier, must come with an archive that has no error.
        if (o.kind == AcceptOutcome::Kind::Accepted)
            QVERIFY(o.archive && !o.archive->error);
    }
    QCOMPARE(accepted, 1);
    QCOMPARE(m_sandbox.document(uid).value(u"answer"_s).toString(), u"accepted"_s);
    // Each node must hold exactly one gelen_uid row for the invoice, whichever node wrote it.
    for (const QString &node : {Database::connectionName(), nodeTwo}) {
        auto rows = runSql(u"SELECT COUNT(*) FROM gelen_uid WHERE GELEN_UID=:u"_s, {{u":u"_s, uid}},
                           Database::Baglanti(node));
        QVERIFY(rows && rows->next());
        QCOMPARE(rows->value(0).toInt(), 1);
    }
}

// QtTest runs initTestCase once, init before each test slot, then cleanupTestCase.
QTEST_MAIN(TestSendGalera)
#include "tst_sendgalera.moc"
