// The day's figures against the database and the sandbox: the queue and its late invoices, claimed sends
// without an outcome, what the last runs could not send, the incoming commercial invoices waiting for an
// answer (answered through gelen_uid or in the integrator's own list), what went out today; the figures
// when the service is down; "efatura-cli today" with its JSON and exit code; and its desktop notification
// on a real session bus.
#include "TestAwait.h"
#include "TestCli.h"
#include "TestDatabase.h"
#include "TestSandbox.h"
#include "data/DataModule1.h"
#include "data/Database.h"
#include "demo/DemoCatalog.h"
#include "workflows/DayFigures.h"
#include "workflows/IncomingInvoices.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using efatura::test::await;
using efatura::test::TestDatabase;
using efatura::test::TestSandbox;

namespace {

const QDate kToday = QDate::currentDate();

// Adds one outgoing invoice to e_fatura (the queue row with its state code and send date) and to
// fatura_ust (its header). Both rows use eId as the key and "B-" + eId as the document number. The
// default state "1" is what the queue counts. seedTheDay passes "4" with a send date for invoices
// already sent. A non-empty claim is stored as the header's GIB_UUID, which figures() expects to
// count as a claimed send without an outcome.
void queueInvoice(const QString &eId, int daysAgo, double total, const QString &state = u"1"_s,
                  const QDate &sentOn = QDate(), const QString &claim = QString())
{
    // The invoice date is kToday minus daysAgo, so daysAgo 8 dates it eight days back, past the
    // seven days the figures allow. An invalid sentOn binds NULL for GONDERIM_TARIH.
    QVERIFY(TestDatabase::exec(u"INSERT INTO e_fatura (E_ID, BELGENO, TARIH, DURUM_KODU, GENELTOPLAM, "
                               u"GONDERIM_TARIH, MUSTERI_ADI) VALUES (:e, :b, :t, :d, :g, :s, 'Müşteri')"_s,
                               {{u":e"_s, eId},
                                {u":b"_s, u"B-"_s + eId},
                                {u":t"_s, kToday.addDays(-daysAgo)},
                                {u":d"_s, state},
                                {u":g"_s, total},
                                {u":s"_s, sentOn.isValid() ? QVariant(sentOn) : QVariant()}})
                .ok());
    // The header repeats the total as TOPLAMTUTAR and GENELTOPLAM, with zero discount and zero
    // VAT. An empty claim binds NULL, so the row has no GIB_UUID.
    QVERIFY(
        TestDatabase::exec(u"INSERT INTO fatura_ust (REFNO, FATURANO, SAAT, E_ID, HESAP_KODU, HESAP_ADI, "
                           u"ADRES, POSTAKODU, VDAIRE, VNO, ACIKLAMA, TOPLAMTUTAR, ISKTUTAR, KDVTUTAR, "
                           u"GENELTOPLAM, GIB_UUID) VALUES (:r, :b, '10:00:00', :e, 'H', 'Müşteri', 'Adres', "
                           u"'34000', 'VD', '1234567890', '', :g, 0, 0, :g, :u)"_s,
                           {{u":r"_s, eId},
                            {u":b"_s, u"B-"_s + eId},
                            {u":e"_s, eId},
                            {u":g"_s, total},
                            {u":u"_s, claim.isEmpty() ? QVariant() : QVariant(claim)}})
            .ok());
}

// Builds the sandbox's JSON for one incoming invoice received receivedDaysAgo days before kToday,
// with one line of 2 × 500 at 20% VAT. issuedBeforeReceipt moves only issueDate back; created
// stays on the receipt day at 09:30. The days left expected in figures() follow the receipt day:
// received 1 day ago and issued 5 days before that still leaves 7.
QJsonObject incomingDoc(const QString &id, int receivedDaysAgo, const QString &profile = u"TICARIFATURA"_s,
                        int issuedBeforeReceipt = 0)
{
    const QDate received = kToday.addDays(-receivedDaysAgo);
    return {{u"id"_s, id},
            {u"profileId"_s, profile},
            {u"issueDate"_s, received.addDays(-issuedBeforeReceipt).toString(Qt::ISODate)},
            {u"issueTime"_s, u"09:00:00"_s},
            {u"created"_s, QDateTime(received, QTime(9, 30)).toString(Qt::ISODate)},
            {u"supplier"_s, QJsonObject{{u"id"_s, u"3880426915"_s}, {u"name"_s, u"Güneş Oto A.Ş. "_s + id}}},
            {u"lines"_s, QJsonArray{QJsonObject{{u"name"_s, u"Fren balatası"_s},
                                                {u"quantity"_s, 2},
                                                {u"unitPrice"_s, 500},
                                                {u"vatPercent"_s, 20}}}}};
}

// A private session bus with a stand-in of the desktop's notification service that logs every call.
class SessionBus {
public:
    // Stops both processes when the object goes out of scope, so no daemon outlives a failed or
    // skipped test.
    ~SessionBus() { stop(); }

    // Starts a private dbus-daemon and reads its address from standard output. It then starts
    // python-dbusmock's notification_daemon template on that bus, logging to notifications.log in
    // folder. Returns true once the notification name answers. On any failure it returns false,
    // with error() set and both processes stopped.
    bool start(const QString &folder)
    {
        m_log = folder + u"/notifications.log"_s;
        // --print-address=1 writes the bus address to file descriptor 1, standard output, which
        // the next lines read.
        m_daemon.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
        if (!m_daemon.waitForStarted(5000))
            return fail(u"dbus-daemon: "_s + m_daemon.errorString());
        // Waits until a whole line is buffered. It gives up when waitForReadyRead times out;
        // readLine then returns nothing and the empty-address check below fails.
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) {
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        if (m_address.isEmpty())
            return fail(u"dbus-daemon gave no address"_s);
        // Only the mock and the probes get the private address here. The test process's own
        // environment is switched later, in notificationOnTheSessionBus.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, m_address);
        m_mock.setProcessEnvironment(env);
        // Merges the channels so the mock's error output is part of the readAll in the final
        // failure message.
        m_mock.setProcessChannelMode(QProcess::MergedChannels);
        m_mock.start(u"/usr/bin/python3"_s, {u"-m"_s, u"dbusmock"_s, u"--session"_s, u"-t"_s,
                                             u"notification_daemon"_s, u"-l"_s, m_log});
        if (!m_mock.waitForStarted(5000))
            return fail(u"python3-dbusmock: "_s + m_mock.errorString());
        // Ready once the service answers on the bus.
        for (int i = 0; i < 100; ++i) {
            // Each try starts dbus-send afresh and may wait up to 5 s for it. There are up to 100
            // tries about 100 ms apart, and the first reply with exit code 0 means the mock holds
            // the org.freedesktop.Notifications name.
            QProcess probe;
            probe.setProcessEnvironment(env);
            probe.start(u"dbus-send"_s,
                        {u"--session"_s, u"--print-reply"_s, u"--dest=org.freedesktop.Notifications"_s,
                         u"/org/freedesktop/Notifications"_s,
                         u"org.freedesktop.Notifications.GetServerInformation"_s});
            if (probe.waitForFinished(5000) && probe.exitCode() == 0)
                return true;
            QTest::qWait(100);
        }
        return fail(u"the notification stand-in did not come up: "_s + QString::fromUtf8(m_mock.readAll()));
    }

    // Stops the mock before the daemon. Each running process gets terminate, then kill if it has
    // not finished within 3 s. Processes that never started are skipped.
    void stop()
    {
        for (QProcess *p : {&m_mock, &m_daemon}) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(3000)) {
                    p->kill();
                    p->waitForFinished(3000);
                }
            }
        }
    }

    QString address() const { return m_address; }
    QString error() const { return m_error; }
    // The Notify calls logged so far, each whole (a body of several lines spans several lines of the log).
    QStringList notifications() const
    {
        // Each log entry begins with a timestamp such as "1712.345 ". The split happens only at a
        // newline followed by such a timestamp, and the lookahead leaves the timestamp on the next
        // entry. A multi-line Notify body therefore stays in one entry.
        static const QRegularExpression entryStart(u"\\n(?=\\d+\\.\\d+ )"_s);
        QStringList out;
        // Drops entries without " Notify ", such as the probes' GetServerInformation calls.
        for (const QString &entry : log().split(entryStart))
            if (entry.contains(u" Notify "_s))
                out.append(entry);
        return out;
    }
    // Returns an empty string while the log file does not exist, so notifications() is then empty
    // too.
    QString log() const
    {
        QFile f(m_log);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

private:
    // Keeps the reason and stops whatever was started, so each step of start() can return this
    // result directly.
    bool fail(const QString &why)
    {
        m_error = why;
        stop();
        return false;
    }

    QProcess m_daemon;
    QProcess m_mock;
    QString m_address;
    QString m_log;
    QString m_error;
};

// Starts the sandbox without demo data, so its incoming list holds only what seedTheDay and the
// tests add.
TestSandbox::Options noDemoData()
{
    TestSandbox::Options o;
    o.demoData = false;
    return o;
}

} // namespace

// Runs day::collectDay, day::recentIncoming and the CLI's today command against one database and
// one sandbox that all tests share. init() empties both before each test. The CLI runs reach them
// through the ini file at m_settings.
class TestDay : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void figures();
    void serviceDown();
    void cliToday();
    void cliTodayNothingToDo();
    void notificationOnTheSessionBus();

private:
    void seedTheDay();
    integrator::TicketCache cache() const;
    test::CliRun cli(const QStringList &args);

    TestDatabase m_db{u"day"_s};
    TestSandbox m_sandbox{noDemoData()};
    // Holds the journal, the archive and program folders and the ini file. It is removed with the
    // test object.
    QTemporaryDir m_dir;
    QString m_settings;
    QHash<QString, QString> m_uids; // document number -> UUID
};

// Skips without the database. DataModule1's settings and e-invoice credentials point at the
// sandbox for in-process calls. The same sandbox settings, plus the test database and folders in
// m_dir, go into efatura.ini for CLI runs, with updates turned off.
void TestDay::initTestCase()
{
    if (!TestDatabase::available())
        QSKIP("needs the database that scripts/test starts");
    const Status created = m_db.create();
    QVERIFY2(created.ok(), qPrintable(created.ok() ? QString() : created.error().fullText()));
    QVERIFY2(m_sandbox.start(), qPrintable(m_sandbox.errorString()));
    DataModule1 &dm = DataModule1::instance();
    dm.settings = m_sandbox.settings();
    const auto c = TestSandbox::demoCredentials();
    dm.sqlbilgiler.set(u"E_KULLANICIKODU"_s, c.CorporateCode);
    dm.sqlbilgiler.set(u"E_KULLANICIADI"_s, c.LoginName);
    dm.sqlbilgiler.set(u"E_PAROLA"_s, c.Password);

    Settings s = m_sandbox.settings();
    s.database = m_db.settings();
    s.archive.folder = m_dir.filePath(u"arsiv"_s);
    s.paths.programFolder = m_dir.filePath(u"program"_s);
    s.update.enabled = false;
    m_settings = m_dir.filePath(u"efatura.ini"_s);
    QVERIFY(s.save(m_settings).ok());
}

// Before each test: empty tables and an empty sandbox with only the demo account. A parametreler
// row gets the same credentials, so the database and the sandbox agree on the login. Faults left
// by a failed test and the previous test's UUIDs are cleared.
void TestDay::init()
{
    QVERIFY(m_db.clear().ok());
    QVERIFY(m_sandbox.resetToEmpty());
    const auto c = TestSandbox::demoCredentials();
    QVERIFY(
        m_sandbox.addAccount(c.CorporateCode, c.LoginName, c.Password, demo::firm().vkn, demo::firm().name));
    QVERIFY(TestDatabase::exec(u"INSERT INTO parametreler (E_KULLANICIKODU, E_KULLANICIADI, E_PAROLA) "
                               u"VALUES (:k, :u, :p)"_s,
                               {{u":k"_s, c.CorporateCode}, {u":u"_s, c.LoginName}, {u":p"_s, c.Password}})
                .ok());
    m_sandbox.clearFaults();
    m_uids.clear();
}

// Returns a new ticket cache on each call, built on the sandbox's client and the demo credentials.
integrator::TicketCache TestDay::cache() const
{
    return integrator::TicketCache(m_sandbox.client(), TestSandbox::demoCredentials());
}

// Runs efatura-cli with the ini written in initTestCase ahead of args.
test::CliRun TestDay::cli(const QStringList &args)
{
    return test::runCli(m_settings, args);
}

// The queue: two in time (today, 7 days ago), two late (8 and 20 days ago), one of them claimed; two sent
// today, one yesterday. Incoming: commercial invoices received 6 (2 days left), 8 (due today) and 10 days
// ago (overdue), one 9 days ago accepted here (gelen_uid), one rejected and one accepted at the integrator
// (its list says so), a basic invoice, one received 31 days ago, and one issued 5 days before it arrived.
void TestDay::seedTheDay()
{
    // Queue rows in state 1: four invoices totalling 1000 + 250.25 + 100 + 50 = 1400.25. The three
    // below in state 4 are not part of it.
    queueInvoice(u"Q-TODAY"_s, 0, 1000);
    queueInvoice(u"Q-7"_s, 7, 250.25);
    queueInvoice(u"Q-8"_s, 8, 100);
    // Only this queued invoice carries a claim UUID, hence unresolved 1 in figures().
    queueInvoice(u"Q-20"_s, 20, 50, u"1"_s, {}, u"0190F1A2-0000-7000-8000-000000000001"_s);
    // Sent today: 700 + 300 = 1000 in two invoices. S-3 was sent yesterday and stays out of
    // today's figure.
    queueInvoice(u"S-1"_s, 1, 700, u"4"_s, kToday);
    queueInvoice(u"S-2"_s, 3, 300, u"4"_s, kToday);
    queueInvoice(u"S-3"_s, 2, 999, u"4"_s, kToday.addDays(-1));

    const struct {
        const char *id;
        int daysAgo;
        const char *profile;
        int issuedBefore;
    } docs[] = {
        {"GLN2026000000006", 6, "TICARIFATURA", 0},  {"GLN2026000000008", 8, "TICARIFATURA", 0},
        {"GLN2026000000010", 10, "TICARIFATURA", 0}, {"GLN2026000000009", 9, "TICARIFATURA", 0},
        {"GLN2026000000003", 3, "TICARIFATURA", 0},  {"GLN2026000000004", 4, "TICARIFATURA", 0},
        {"GLN2026000000002", 2, "TEMELFATURA", 0},   {"GLN2026000000031", 31, "TICARIFATURA", 0},
        {"GLN2026000000005", 1, "TICARIFATURA", 5},
    };
    // The sandbox returns the UUID it assigned to each incoming document. m_uids maps the document
    // number to it for the answers below and for checks in figures().
    for (const auto &d : docs) {
        const QString id = QString::fromLatin1(d.id);
        const QString uid =
            m_sandbox.addIncoming(incomingDoc(id, d.daysAgo, QString::fromLatin1(d.profile), d.issuedBefore));
        QVERIFY2(!uid.isEmpty(), qPrintable(m_sandbox.errorString()));
        m_uids.insert(id, uid);
    }
    // Stores the sandbox's UUID lower-cased. figures() still expects GLN2026000000009 to read as
    // accepted, so the match against gelen_uid ignores case.
    QVERIFY(TestDatabase::exec(u"INSERT INTO gelen_uid (GELEN_UID) VALUES (:u)"_s,
                               {{u":u"_s, m_uids.value(u"GLN2026000000009"_s).toLower()}})
                .ok());
    // Rejects GLN2026000000003 at the integrator through the workflow. Nothing about it goes into
    // gelen_uid.
    const auto rejected =
        await(rejectIncoming(cache(), m_uids.value(u"GLN2026000000003"_s), u"Hatalı fiyat"_s));
    QVERIFY(rejected.ok() && rejected->rejected);
    const QString acceptedThere = m_uids.value(u"GLN2026000000004"_s);
    // Accepts GLN2026000000004 through cache().run, which hands the client and a ticket to
    // AcceptInvoice. This acceptance is known only from the integrator's list.
    const auto accepted =
        await(cache().run([&](const integrator::IntegrationClient &client, const QString &ticket) {
            return client.AcceptInvoice(ticket, acceptedThere);
        }));
    QVERIFY(accepted.ok() && accepted->successful());
}

// Collects the day over the seeded data and a journal with two failed attempts. Checks both the
// progress callbacks and the final figures, then the per-invoice rows of recentIncoming.
void TestDay::figures()
{
    seedTheDay();
    // Removes the journal file first, so attempts left by an earlier run do not add to the
    // failures.
    SendJournal journal(m_dir.filePath(u"journal.jsonl"_s));
    QFile::remove(journal.path());
    // The last run could not send Q-8 (the integrator said no), and failed on S-1 before a later success.
    SendJournal::Attempt failedOne{u"0190F1A2-0000-7000-8000-0000000000A1"_s,
                                   u"Q-8"_s,
                                   u"B-Q-8"_s,
                                   true,
                                   kToday.addDays(-8),
                                   kToday,
                                   QDateTime::currentDateTime(),
                                   SendJournal::State::Started,
                                   {},
                                   {},
                                   {},
                                   {}};
    QVERIFY(journal.started(failedOne).ok());
    QVERIFY(journal.failed(failedOne.id, u"Hata Kodu:[1234] Alıcı kayıtlı değil"_s).ok());
    // Copies the first attempt with a new id and invoice. S-1 is already marked sent today, and
    // d.failed is expected to hold only B-Q-8, so this failure is left out.
    SendJournal::Attempt sentLater = failedOne;
    sentLater.id = u"0190F1A2-0000-7000-8000-0000000000A2"_s;
    sentLater.eId = u"S-1"_s;
    sentLater.invoiceRef = u"B-S-1"_s;
    QVERIFY(journal.started(sentLater).ok());
    QVERIFY(journal.failed(sentLater.id, u"zaman aşımı"_s).ok());

    day::DayRequest request;
    request.today = kToday;
    request.db = Database::Baglanti();
    request.tickets = cache();
    request.journal = &journal;
    QList<day::DayFigures> seen;
    request.changed = [&](const day::DayFigures &d) { seen.append(d); };
    // changed is called each time the figures grow; await returns the final set.
    const day::DayFigures d = await(day::collectDay(request));

    // The database's figures are shown before the service answers.
    QVERIFY(seen.size() >= 2);
    // The first callback already has the queue from the database while the incoming count is still
    // pending. By the last callback it is resolved.
    QVERIFY(seen.first().queue && seen.first().incomingPending && !seen.first().incoming);
    QVERIFY(!seen.last().incomingPending);

    QVERIFY2(d.errors.isEmpty(), qPrintable(QStringList(d.errors.values()).join(u'\n')));
    QVERIFY(d.queue);
    QCOMPARE(d.queue->count, 4);
    // Four queued invoices: 1000 + 250.25 + 100 + 50.
    QCOMPARE(d.queue->total, 1400.25);
    QCOMPARE(d.queue->late, 2); // 8 and 20 days ago; 7 days ago is still in time
    QCOMPARE(d.queue->oldest, kToday.addDays(-20));
    // value_or(-1) makes a missing figure fail the comparison instead of throwing.
    QCOMPARE(d.unresolved.value_or(-1), 1);
    QVERIFY(d.sent);
    QCOMPARE(d.sent->count, 2);
    QCOMPARE(d.sent->total, 1000.0);
    QVERIFY(d.failed);
    QCOMPARE(d.failed->size(), 1);
    QCOMPARE(d.failed->first().belgeno, u"B-Q-8"_s);
    QVERIFY(d.failed->first().reason.contains(u"Alıcı kayıtlı değil"_s));

    QVERIFY(d.incoming);
    // 6, 8 and 10 days ago, and the one issued earlier but received yesterday.
    QCOMPARE(d.incoming->toAnswer, 4);
    // Only the invoice received 10 days ago is past its deadline, by 2 days. The 8-day one is due
    // today, so it gives nextDeadline and nextInvoice.
    QCOMPARE(d.incoming->overdue, 1);
    QCOMPARE(d.incoming->nextDeadline, kToday);
    QCOMPARE(d.incoming->nextInvoice, u"GLN2026000000008"_s);
    // Late queued invoices and an overdue incoming one give exit code 1.
    QCOMPARE(d.exitCode(), 1);

    // The rows themselves carry the answer and the days left.
    const auto rows = await(day::recentIncoming(cache(), kToday, Database::Baglanti()));
    QVERIFY(rows.ok());
    const MemTable &t = rows.value();
    const auto row = [&](const char *id) { return t.find(u"BELGENO"_s, QString::fromLatin1(id)); };
    // Days left count from receipt: 6 days ago leaves 2 and 10 days ago leaves -2. The one
    // received yesterday leaves 7 whatever its issue date. Answered invoices have no KALAN_GUN.
    // The basic invoice has neither an answer nor days left. The one received 31 days ago is not
    // looked up.
    const struct {
        const char *id;
        const char *answer;
        int left; // -100: none
    } expected[] = {
        {"GLN2026000000006", "Bekliyor", 2},      {"GLN2026000000008", "Bekliyor", 0},
        {"GLN2026000000010", "Bekliyor", -2},     {"GLN2026000000009", "Kabul edildi", -100},
        {"GLN2026000000003", "Reddedildi", -100}, {"GLN2026000000004", "Kabul edildi", -100},
        {"GLN2026000000002", "", -100},           {"GLN2026000000005", "Bekliyor", 7},
    };
    for (const auto &e : expected) {
        // A negative index means the document is missing from the table; the id names it in the
        // failure.
        const int r = row(e.id);
        QVERIFY2(r >= 0, e.id);
        QCOMPARE(t.text(r, u"CEVAP"_s), QString::fromUtf8(e.answer));
        if (e.left == -100)
            QVERIFY2(t.isNull(r, u"KALAN_GUN"_s), e.id);
        else
            QCOMPARE(t.integer(r, u"KALAN_GUN"_s), e.left);
    }
}

void TestDay::serviceDown()
{
    seedTheDay();
    // Every sandbox call answers HTTP 500 while the day is collected.
    m_sandbox.injectFault(u"*"_s, TestSandbox::Fault::Http500);
    day::DayRequest request;
    request.today = kToday;
    request.db = Database::Baglanti();
    request.tickets = cache();
    const day::DayFigures d = await(day::collectDay(request));
    m_sandbox.clearFaults();
    // The database figures survive. Only incoming is missing: it is recorded under
    // errors["incoming"], is null in the JSON and is named in the text lines.
    QVERIFY(d.queue && d.unresolved && d.sent);
    QVERIFY(!d.incoming);
    QVERIFY(d.errors.contains(u"incoming"_s));
    QVERIFY(d.toJson().value(u"incoming"_s).isNull());
    QVERIFY(d.lines().join(u'\n').contains(u"alınamadı"_s));
    QCOMPARE(d.exitCode(), 1); // the late queue is known all the same

    // Nothing late known, but the service's figure missing: not "all well".
    QVERIFY(m_db.clear().ok());
    m_sandbox.injectFault(u"*"_s, TestSandbox::Fault::Drop);
    // Reuses request: the same day, connection and ticket cache, now over empty tables and a
    // sandbox that drops every connection.
    const day::DayFigures quiet = await(day::collectDay(request));
    m_sandbox.clearFaults();
    // Nothing late and the incoming figure unknown gives 2 rather than 0.
    QCOMPARE(quiet.exitCode(), 2);
}

// Runs the same seeded day through the CLI: JSON with --json, text without it, and a usage error
// for an unknown option.
void TestDay::cliToday()
{
    seedTheDay();
    // Puts --json before the command name.
    const test::CliRun run = cli({u"--json"_s, u"today"_s});
    QVERIFY2(run.code == 1, run.err.constData());
    const QJsonObject j = run.json();
    QCOMPARE(j.value(u"date"_s).toString(), kToday.toString(Qt::ISODate));
    const QJsonObject queue = j.value(u"queue"_s).toObject();
    QCOMPARE(queue.value(u"count"_s).toInt(), 4);
    QCOMPARE(queue.value(u"total"_s).toDouble(), 1400.25);
    QCOMPARE(queue.value(u"late"_s).toInt(), 2);
    QCOMPARE(j.value(u"unresolved"_s).toInt(), 1);
    const QJsonObject incoming = j.value(u"incoming"_s).toObject();
    QCOMPARE(incoming.value(u"toAnswer"_s).toInt(), 4);
    QCOMPARE(incoming.value(u"overdue"_s).toInt(), 1);
    QCOMPARE(incoming.value(u"nextDeadline"_s).toString(), kToday.toString(Qt::ISODate));
    // sent.today is the two invoices sent today, not S-3 from yesterday.
    QCOMPARE(j.value(u"sent"_s).toObject().value(u"today"_s).toInt(), 2);

    const test::CliRun text = cli({u"today"_s});
    QCOMPARE(text.code, 1);
    const QString out = QString::fromUtf8(text.out);
    // The text shows 1400.25 with Turkish separators as 1.400,25 and names the invoice whose
    // deadline comes next.
    QVERIFY2(out.contains(u"Gönderilecek: 4 fatura, 1.400,25 TL; 2 tanesi 7 günü geçti"_s),
             text.out.constData());
    QVERIFY2(out.contains(u"GLN2026000000008"_s), text.out.constData());

    // today has no --when option; a usage error exits with 2.
    const test::CliRun wrong = cli({u"today"_s, u"--when"_s});
    QCOMPARE(wrong.code, 2);
}

void TestDay::cliTodayNothingToDo()
{
    // One commercial invoice with days left, one queued invoice in time: nothing late or overdue.
    queueInvoice(u"Q-TODAY"_s, 0, 1000);
    // Received 1 day ago, so its deadline is today + 7, as checked below.
    QVERIFY(!m_sandbox.addIncoming(incomingDoc(u"GLN2026000000001"_s, 1)).isEmpty());
    const test::CliRun run = cli({u"--json"_s, u"today"_s});
    // Exit code 0 needs nothing late, nothing overdue and every figure obtained.
    QVERIFY2(run.code == 0, run.out.constData());
    const QJsonObject incoming = run.json().value(u"incoming"_s).toObject();
    QCOMPARE(incoming.value(u"toAnswer"_s).toInt(), 1);
    QCOMPARE(incoming.value(u"nextDeadline"_s).toString(), kToday.addDays(7).toString(Qt::ISODate));

    // The integrator unreachable: the figures say so and the code is not 0.
    m_sandbox.injectFault(u"*"_s, TestSandbox::Fault::Http500);
    const test::CliRun down = cli({u"--json"_s, u"today"_s});
    m_sandbox.clearFaults();
    // Exits 2 although nothing is late, because the incoming figure is missing.
    QCOMPARE(down.code, 2);
    QVERIFY(down.json().value(u"incoming"_s).isNull());
    QVERIFY(down.json().value(u"errors"_s).toObject().contains(u"incoming"_s));
}

// Runs today --notify against the private bus three times: with nothing to do, with work to do,
// and with an address where no bus listens.
void TestDay::notificationOnTheSessionBus()
{
    QTemporaryDir busDir;
    SessionBus bus;
    // Nothing has started yet, since SessionBus does nothing until start(), so skipping here
    // leaves no process behind.
    if (QStandardPaths::findExecutable(u"dbus-daemon"_s).isEmpty() || !QFile::exists(u"/usr/bin/python3"_s))
        QSKIP("needs dbus-daemon and python3-dbusmock (scripts/setup installs them)");
    QVERIFY2(bus.start(busDir.path()), qPrintable(bus.error()));

    // The CLI inherits this process's environment. The old address is saved here, and the guard
    // restores it on any exit, including a failed QVERIFY.
    const QByteArray before = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const auto restore = qScopeGuard([&] {
        if (before.isEmpty())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", before);
    });

    // Nothing to do: nothing shown.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    // Empty tables and an empty sandbox: exit code 0 and no Notify call in the log.
    const test::CliRun quiet = cli({u"today"_s, u"--notify"_s});
    QCOMPARE(quiet.code, 0);
    QVERIFY2(bus.notifications().isEmpty(), qPrintable(bus.log()));

    // A late invoice left unsent and an overdue incoming one: one notification saying both.
    queueInvoice(u"Q-9"_s, 9, 100);
    // Q-9 is 9 days old, past the seven days. The incoming invoice received 11 days ago is past
    // its deadline.
    QVERIFY(!m_sandbox.addIncoming(incomingDoc(u"GLN2026000000011"_s, 11)).isEmpty());
    const test::CliRun busy = cli({u"today"_s, u"--notify"_s});
    QCOMPARE(busy.code, 1);
    QVERIFY2(busy.err.isEmpty(), busy.err.constData());
    const QStringList shown = bus.notifications();
    // Exactly one Notify call covers both items; the quiet run added none.
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().contains(u"E-Fatura: yapılacak işler var"_s), qPrintable(shown.first()));
    QVERIFY2(shown.first().contains(u"1 fatura gönderilmeyi bekliyor, 1 tanesi 7 günü geçti."_s),
             qPrintable(shown.first()));
    QVERIFY2(shown.first().contains(u"1 gelen faturanın cevap süresi geçti."_s), qPrintable(shown.first()));

    // No session bus: the same figures and code, nothing shown and nothing said about it.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + busDir.filePath(u"no-bus-here"_s).toUtf8());
    // Nothing listens at this path in the temporary folder, so the connection fails. The run must
    // still exit 1 with empty standard error.
    const test::CliRun noBus = cli({u"today"_s, u"--notify"_s});
    QCOMPARE(noBus.code, 1);
    QVERIFY2(noBus.err.isEmpty(), noBus.err.constData());
    // Still only the single notification from the busy run.
    QCOMPARE(bus.notifications().size(), 1);
}

// Uses a QCoreApplication without a GUI; its event loop drives await, the QProcess waits and
// QTest::qWait.
QTEST_GUILESS_MAIN(TestDay)
#include "tst_day.moc"
