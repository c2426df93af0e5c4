// The choice of send operation and prefix, and the send journal on disk.
#include "workflows/Bounded.h"
#include "workflows/SendJournal.h"
#include "workflows/SendPlan.h"

#include <QCoroTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using namespace efatura::sendplan;

class TestSendPlan : public QObject {
    Q_OBJECT

private slots:
    void plan_data();
    void plan();
    void journalSurvivesReload();
    void journalBlocksUntilRecorded_data();
    void journalBlocksUntilRecorded();
    void journalSkipsTornLine();
    void journalSharedByTwoRuns();
    void journalRefreshAndRotation();
    void journalUnwritableIsAnError();
    void boundedKeepsOrderAndLimit();
    void boundedStopsAfterFirstFailure();
};

// Each row pairs the four prefix parameters and a staff code with the expected plan. Only the
// exact staff code "0" takes the main prefix (PREFIX_EFATURA or PREFIX_EARSIV); every other code
// takes the matching _G prefix.
void TestSendPlan::plan_data()
{
    QTest::addColumn<bool>("efatura");
    QTest::addColumn<QString>("personel");
    QTest::addColumn<QStringList>(
        "prefixes"); // PREFIX_EFATURA, PREFIX_EARSIV, PREFIX_EFATURA_G, PREFIX_EARSIV_G
    QTest::addColumn<int>("operation");
    QTest::addColumn<QString>("fileType");
    QTest::addColumn<QString>("mapCode");
    QTest::addColumn<QString>("templateCode");

    const QStringList all{u"ZEF"_s, u"ZEA"_s, u"ZGF"_s, u"ZGA"_s};
    // Four null strings, so plan() can still read prefixes.at(0) to at(3) in a row with no
    // prefixes set.
    const QStringList none{QString(), QString(), QString(), QString()};
    QTest::newRow("e-Fatura, main staff, prefix set")
        << true << u"0"_s << all << int(Operation::InvoiceWithTemplateCode) << u"UBL"_s << u"-1"_s
        << u"ZEF"_s;
    QTest::newRow("e-Fatura, other staff takes the second prefix")
        << true << u"P014"_s << all << int(Operation::InvoiceWithTemplateCode) << u"UBL"_s << u"-1"_s
        << u"ZGF"_s;
    // Codes are compared as text, so "00" and an empty code count as other staff and get ZGF, not
    // ZEF.
    QTest::newRow("e-Fatura, '00' is not '0'")
        << true << u"00"_s << all << int(Operation::InvoiceWithTemplateCode) << u"UBL"_s << u"-1"_s
        << u"ZGF"_s;
    QTest::newRow("e-Fatura, empty staff code is not '0'")
        << true << QString() << all << int(Operation::InvoiceWithTemplateCode) << u"UBL"_s << u"-1"_s
        << u"ZGF"_s;
    // The operation follows the main prefix alone. PREFIX_EFATURA is set, so the template
    // operation stays, and the empty _G prefix becomes an empty template code.
    QTest::newRow("e-Fatura, second prefix empty: template operation with empty code")
        << true << u"P014"_s << QStringList{u"ZEF"_s, u"ZEA"_s, QString(), QString()}
        << int(Operation::InvoiceWithTemplateCode) << u"UBL"_s << u"-1"_s << QString();
    // With the main prefix empty, the plain operation is chosen whatever the _G prefix holds. It
    // comes with file type "Ubl" (not "UBL") and empty map and template codes.
    QTest::newRow("e-Fatura, no main prefix: plain even with a second prefix")
        << true << u"P014"_s << QStringList{QString(), u"ZEA"_s, u"ZGF"_s, u"ZGA"_s}
        << int(Operation::Invoice) << u"Ubl"_s << QString() << QString();
    QTest::newRow("e-Arşiv, main staff, prefix set")
        << false << u"0"_s << all << int(Operation::EArchiveWithTemplateCode) << u"UBL"_s << u"-1"_s
        << u"ZEA"_s;
    QTest::newRow("e-Arşiv, other staff")
        << false << u"P1"_s << all << int(Operation::EArchiveWithTemplateCode) << u"UBL"_s << u"-1"_s
        << u"ZGA"_s;
    QTest::newRow("e-Arşiv, no prefixes")
        << false << u"0"_s << none << int(Operation::EArchive) << u"Ubl"_s << QString() << QString();
    // For e-Arşiv only PREFIX_EARSIV counts as the main prefix, so a set PREFIX_EFATURA still
    // yields the plain EArchive operation.
    QTest::newRow("e-Arşiv, only the e-Fatura prefix set")
        << false << u"0"_s << QStringList{u"ZEF"_s, QString(), QString(), QString()}
        << int(Operation::EArchive) << u"Ubl"_s << QString() << QString();
}

void TestSendPlan::plan()
{
    QFETCH(bool, efatura);
    QFETCH(QString, personel);
    QFETCH(QStringList, prefixes);
    QFETCH(int, operation);
    QFETCH(QString, fileType);
    QFETCH(QString, mapCode);
    QFETCH(QString, templateCode);
    ParameterRecord params;
    params.set(u"PREFIX_EFATURA"_s, prefixes.at(0));
    params.set(u"PREFIX_EARSIV"_s, prefixes.at(1));
    params.set(u"PREFIX_EFATURA_G"_s, prefixes.at(2));
    params.set(u"PREFIX_EARSIV_G"_s, prefixes.at(3));
    // prefixFor picks the prefix from the staff code and kind, and planFor then builds the plan
    // from the same parameters plus that prefix. The operation is compared as int because the data
    // column is declared as int.
    const Plan p = planFor(params, efatura, prefixFor(params, personel, efatura));
    QCOMPARE(int(p.operation), operation);
    QCOMPARE(p.fileType, fileType);
    QCOMPARE(p.mapCode, mapCode);
    QCOMPARE(p.templateCode, templateCode);
    QCOMPARE(p.efatura(), efatura);
}

namespace {
// Builds an attempt whose reference, e-Fatura flag and send date are fixed, so tests vary only the
// id and eId. journalSurvivesReload reads these fixed fields back after a reload.
SendJournal::Attempt attempt(const QString &id, const QString &eId)
{
    SendJournal::Attempt a;
    a.id = id;
    a.eId = eId;
    a.invoiceRef = u"SF2024000001"_s;
    a.efatura = true;
    a.sendDate = QDate(2024, 3, 9);
    return a;
}
} // namespace

// The "alt" directory does not exist in the fresh temporary directory, so the load and the writes
// must succeed on a path whose parent is not there yet.
void TestSendPlan::journalSurvivesReload()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"alt/gunluk.jsonl"_s);
    {
        SendJournal j(path);
        QVERIFY(j.load().ok());
        // The eId carries an apostrophe, and the reload checks that it still works as the lookup
        // key after it has been written to the file.
        QVERIFY(j.started(attempt(u"U1"_s, u"E'1"_s)).ok());
        QVERIFY(j.sent(u"U1"_s, u"ENV-1"_s, u"ZEF2024000000001"_s, u"U1"_s).ok());
    }
    // The journal file must be readable by neither group nor others.
    QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
    SendJournal j(path);
    QVERIFY(j.load().ok());
    // blocking() is keyed by eId and returns the attempt's latest state. An attempt that was sent
    // but not recorded still blocks.
    const auto blocking = j.blocking(u"E'1"_s);
    QVERIFY(blocking.has_value());
    QCOMPARE(blocking->state, SendJournal::State::Sent);
    QCOMPARE(blocking->envelopeId, u"ENV-1"_s);
    QCOMPARE(blocking->invoiceNumber, u"ZEF2024000000001"_s);
    QCOMPARE(blocking->invoiceRef, u"SF2024000001"_s);
    QCOMPARE(blocking->sendDate, QDate(2024, 3, 9));
    QVERIFY(blocking->efatura);
}

// Only recorded, failed or abandoned release the eId. Started alone, with the outcome unknown, and
// sent without recorded keep it blocked.
void TestSendPlan::journalBlocksUntilRecorded_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("blocks");
    QTest::newRow("started only: outcome unknown") << QStringList{u"started"_s} << true;
    QTest::newRow("sent, not recorded") << QStringList{u"started"_s, u"sent"_s} << true;
    QTest::newRow("sent and recorded") << QStringList{u"started"_s, u"sent"_s, u"recorded"_s} << false;
    QTest::newRow("failed") << QStringList{u"started"_s, u"failed"_s} << false;
    QTest::newRow("abandoned") << QStringList{u"started"_s, u"abandoned"_s} << false;
}

void TestSendPlan::journalBlocksUntilRecorded()
{
    QFETCH(QStringList, events);
    QFETCH(bool, blocks);
    QTemporaryDir dir;
    // No load() comes before the first write, so writing does not depend on an earlier load.
    SendJournal j(dir.filePath(u"g.jsonl"_s));
    for (const QString &e : events) {
        Status s;
        if (e == u"started"_s)
            s = j.started(attempt(u"U1"_s, u"E1"_s));
        else if (e == u"sent"_s)
            s = j.sent(u"U1"_s, u"ENV"_s, u"NO"_s, u"U1"_s);
        else if (e == u"failed"_s)
            s = j.failed(u"U1"_s, u"Hata"_s);
        else if (e == u"recorded"_s)
            s = j.recorded(u"U1"_s);
        else
            s = j.abandoned(u"U1"_s);
        QVERIFY(s.ok());
    }
    // Checked twice: first from memory after the writes, then after load() rereads the file, so
    // memory and disk must agree.
    QCOMPARE(j.blocking(u"E1"_s).has_value(), blocks);
    QVERIFY(j.load().ok());
    QCOMPARE(j.blocking(u"E1"_s).has_value(), blocks);
    // An eId that was never journaled never blocks.
    QVERIFY(!j.blocking(u"E2"_s).has_value());
}

void TestSendPlan::journalSkipsTornLine()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"g.jsonl"_s);
    {
        SendJournal j(path);
        QVERIFY(j.started(attempt(u"U1"_s, u"E1"_s)).ok());
        QVERIFY(j.sent(u"U1"_s, u"ENV"_s, u"NO"_s, u"U1"_s).ok());
    }
    QFile f(path);
    QVERIFY(f.open(QIODevice::Append));
    // No newline is written, so the file ends in a half line with no closing.
    f.write("{\"event\":\"recorded\",\"attem"); // the program stopped in the middle of a line
    f.close();
    SendJournal j(path);
    QVERIFY(j.load().ok());
    // The broken tail is counted in damagedLines() and load() still reports success.
    QCOMPARE(j.damagedLines(), 1);
    // The torn recorded event is ignored, so E1 stays Sent and keeps blocking.
    QCOMPARE(j.blocking(u"E1"_s)->state, SendJournal::State::Sent);
    // The next line starts on its own line and is read back.
    QVERIFY(j.recorded(u"U1"_s).ok());
    SendJournal again(path);
    QVERIFY(again.load().ok());
    // A fresh reader sees the later recorded line and releases E1, which shows the new line was
    // not joined onto the torn bytes.
    QVERIFY(!again.blocking(u"E1"_s).has_value());
}

void TestSendPlan::journalRefreshAndRotation()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"g.jsonl"_s);
    // Two journals on one path stand for two runs that share the file.
    SendJournal mine(path);
    SendJournal other(path);
    QVERIFY(mine.load().ok());
    QVERIFY(other.started(attempt(u"U1"_s, u"E1"_s)).ok());
    // Another run's line is seen after a refresh, without reading the file again from the start.
    QVERIFY(!mine.blocking(u"E1"_s).has_value());
    // refresh() picks up lines that the other instance appended after this one's load.
    QVERIFY(mine.refresh().ok());
    QCOMPARE(mine.blocking(u"E1"_s)->state, SendJournal::State::Started);
    QVERIFY(other.sent(u"U1"_s, u"ENV"_s, u"NO"_s, u"U1"_s).ok());
    QVERIFY(mine.refresh().ok());
    QCOMPARE(mine.blocking(u"E1"_s)->state, SendJournal::State::Sent);

    // A large journal is moved aside only once nothing in it is unsettled.
    QFile f(path);
    QVERIFY(f.open(QIODevice::Append));
    // Each filler line settles attempt ZZ as failed and is over 200 bytes long. Lines are appended
    // until the file reaches RotateBytes.
    const QByteArray filler =
        "{\"event\":\"failed\",\"attempt\":\"ZZ\",\"error\":\"" + QByteArray(200, 'x') + "\"}\n";
    while (f.size() < SendJournal::RotateBytes)
        f.write(filler);
    f.close();
    // The file is past the size limit, but load() leaves it in place because U1 is still Sent and
    // so unsettled.
    QVERIFY(mine.load().ok());
    QVERIFY(QFile::exists(path));
    QVERIFY(mine.recorded(u"U1"_s).ok());
    // Once U1 is recorded nothing is unsettled, so this load() moves the file to path + ".old" and
    // starts over with no attempts.
    QVERIFY(mine.load().ok());
    QVERIFY(!QFile::exists(path));
    QVERIFY(QFile::exists(path + u".old"_s));
    QVERIFY(mine.attempts().isEmpty());
    // The other run notices the new file.
    QVERIFY(other.started(attempt(u"U2"_s, u"E2"_s)).ok());
    // After the rotation, refresh() must take U2's line from the new file at the same path.
    QVERIFY(mine.refresh().ok());
    QCOMPARE(mine.blocking(u"E2"_s)->state, SendJournal::State::Started);
}

void TestSendPlan::journalSharedByTwoRuns()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"g.jsonl"_s);
    SendJournal a(path);
    SendJournal b(path);
    // Both instances append without loading first, and their lines must not overwrite each other.
    QVERIFY(a.started(attempt(u"U1"_s, u"E1"_s)).ok());
    QVERIFY(b.started(attempt(u"U2"_s, u"E2"_s)).ok());
    QVERIFY(a.sent(u"U1"_s, u"ENV"_s, u"NO"_s, u"U1"_s).ok());
    // A single load reads both runs' lines: E1 as Sent from a and E2 as Started from b.
    QVERIFY(b.load().ok());
    QCOMPARE(b.attempts().size(), 2);
    QCOMPARE(b.blocking(u"E1"_s)->state, SendJournal::State::Sent);
    QCOMPARE(b.blocking(u"E2"_s)->state, SendJournal::State::Started);
}

void TestSendPlan::journalUnwritableIsAnError()
{
    QTemporaryDir dir;
    // A plain file named "dosya" takes the place of the journal's directory, so "dosya/g.jsonl"
    // cannot be created.
    QFile blocker(dir.filePath(u"dosya"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SendJournal j(dir.filePath(u"dosya/g.jsonl"_s));
    const Status s = j.started(attempt(u"U1"_s, u"E1"_s));
    QVERIFY(!s.ok());
    // The error message must begin with this fixed text.
    QVERIFY(s.error().message.startsWith(u"Gönderim günlüğü"_s));
    // A failed started() leaves no attempt in memory, so a write failure never blocks the eId.
    QVERIFY(!j.blocking(u"E1"_s).has_value());
}

namespace {

// Shared by every slowCall through a shared_ptr. inFlight counts calls that are between start and
// finish, maxSeen keeps its peak, and started keeps the order in which keys began.
struct Probe {
    int inFlight = 0;
    int maxSeen = 0;
    QList<int> started;
};

// Later keys answer sooner, so completion order differs from key order.
QCoro::Task<Result<QString>> slowCall(std::shared_ptr<Probe> probe, int key, int failAt)
{
    probe->started.append(key);
    probe->maxSeen = std::max(probe->maxSeen, ++probe->inFlight);
    // Key 0 sleeps 25 ms, key 19 sleeps 6 ms, and key 20 sleeps 25 ms again, so later keys in each
    // block of 20 finish first.
    co_await QCoro::sleepFor(std::chrono::milliseconds(5 + (20 - key % 20)));
    --probe->inFlight;
    // Only the key equal to failAt fails, and failAt -1 means no key fails.
    if (key == failAt)
        co_return makeError(ErrorKind::Service, u"hata %1"_s.arg(key));
    co_return u"yanıt %1"_s.arg(key);
}

} // namespace

// With 23 keys and a limit of 4, maxSeen must equal 4 exactly, so the limit is both reached and
// never passed. Answers must stay at each key's index even though they finish out of order.
void TestSendPlan::boundedKeepsOrderAndLimit()
{
    auto probe = std::make_shared<Probe>();
    QList<int> keys;
    for (int i = 0; i < 23; ++i)
        keys << i;
    auto run = QCoro::waitFor(
        runBounded<int, QString>(keys, 4, [probe](const int &k) { return slowCall(probe, k, -1); }));
    QCOMPARE(run.firstFailure, -1);
    QCOMPARE(run.calls, 23);
    QCOMPARE(probe->maxSeen, 4);
    for (int i = 0; i < 23; ++i)
        QCOMPARE(run.answers.at(i)->value(), u"yanıt %1"_s.arg(i));

    auto empty = QCoro::waitFor(
        runBounded<int, QString>({}, 4, [probe](const int &k) { return slowCall(probe, k, -1); }));
    QCOMPARE(empty.calls, 0);
}

// With 30 keys and a limit of 3, key 10 fails, and firstFailure reports its index.
void TestSendPlan::boundedStopsAfterFirstFailure()
{
    auto probe = std::make_shared<Probe>();
    QList<int> keys;
    for (int i = 0; i < 30; ++i)
        keys << i;
    auto run = QCoro::waitFor(
        runBounded<int, QString>(keys, 3, [probe](const int &k) { return slowCall(probe, k, 10); }));
    QCOMPARE(run.firstFailure, 10);
    QCOMPARE(run.answers.at(10)->error().message, u"hata 10"_s);
    // Everything before the failure has its answer; nothing started far beyond it.
    for (int i = 0; i < 10; ++i)
        QVERIFY(run.answers.at(i).has_value() && run.answers.at(i)->ok());
    // The bound allows keys 0 through 10 plus up to three more, the concurrency limit, started
    // before the failure stops new calls.
    QVERIFY(run.calls <= 10 + 1 + 3);
    // The last key must never have received an answer.
    QVERIFY(!run.answers.at(29).has_value());
}

QTEST_MAIN(TestSendPlan)
#include "tst_sendplan.moc"
