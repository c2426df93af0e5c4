// The queue table's statements and the named row lock against the real database.
#include "TestDatabase.h"
#include "data/Database.h"
#include "workflows/QueueStore.h"
#include "workflows/RowLock.h"

#include <QSqlQuery>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using efatura::test::TestDatabase;

namespace {

// Adds one queue row dated date; the state defaults to "1", the queued state that readQueue
// returns, while the tests pass "4" for a row already sent. VKN and TOPLAM are fixed because no
// test reads them.
void queueRow(const QString &eId, const QString &belgeno, const QDate &date, const QString &state = u"1"_s)
{
    QVERIFY(TestDatabase::exec(u"INSERT INTO e_fatura (E_ID, BELGENO, TARIH, DURUM_KODU, VKN, TCKN, TOPLAM) "
                               "VALUES (:id, :no, :t, :s, '1234567890', '', 10.5)"_s,
                               {{u":id"_s, eId}, {u":no"_s, belgeno}, {u":t"_s, date}, {u":s"_s, state}})
                .ok());
}

// Binds :no to both REFNO and FATURANO, so each header's reference equals its invoice number; the
// other columns are filled only so the insert succeeds.
void header(const QString &eId, const QString &faturano)
{
    QVERIFY(TestDatabase::exec(
                u"INSERT INTO fatura_ust (REFNO, FATURANO, E_ID, SAAT, HESAP_KODU, HESAP_ADI, ADRES, "
                "POSTAKODU, VDAIRE, VNO, ACIKLAMA, TOPLAMTUTAR, ISKTUTAR, KDVTUTAR, GENELTOPLAM) "
                "VALUES (:no, :no, :id, '10:00', 'H', 'Ad', 'Adres', '34000', 'VD', '1', '', 0, 0, 0, 0)"_s,
                {{u":id"_s, eId}, {u":no"_s, faturano}})
                .ok());
}

// Gives the first column of the first row, or a null QVariant when the query fails or returns no
// row, so a missing row compares as null or as 0 through toInt().
QVariant scalar(const QString &sql, const Binds &binds = {})
{
    auto q = runSql(sql, binds);
    if (!q || !q->next())
        return {};
    return q->value(0);
}

} // namespace

// Each slot runs against one database that initTestCase creates; init reconnects and empties the
// tables first, so no test sees another's rows.
class TestQueueStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void readQueueRange_data();
    void readQueueRange();
    void readQueueCopiesEveryField();
    void markRegisteredWithQuote();
    void deleteWithQuote();
    void dateCheck_data();
    void dateCheck();
    void recordSentBothOrNeither();
    void currentState();
    void rowLockKeepsOthersOut();
    void brokenConnectionIsAnError();

private:
    TestDatabase m_db{u"queuestore"_s};
};

void TestQueueStore::initTestCase()
{
    // Skips the whole class, rather than failing it, when no server is reachable.
    if (!TestDatabase::available())
        QSKIP("needs the database that scripts/test starts");
    const Status created = m_db.create();
    // error() is read only when created is not ok, so the message is built only for a real
    // failure.
    QVERIFY2(created.ok(), qPrintable(created.ok() ? QString() : created.error().fullText()));
}

void TestQueueStore::init()
{
    // brokenConnectionIsAnError closes the default connection; reopening it here keeps the next
    // test independent of that one.
    if (!Database::Baglanti().isOpen())
        QVERIFY(Database::connect(m_db.settings()).ok());
    QVERIFY(m_db.clear().ok());
}

// Rows come from readQueueRange: A on 1 March, B on 15 March, C on 31 March, a sent row on 15
// March and OUT on 1 April, so both range ends and the exclusions are each tested.
void TestQueueStore::readQueueRange_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("both ends included")
        << QDate(2024, 3, 1) << QDate(2024, 3, 31) << QStringList{u"A"_s, u"B"_s, u"C"_s};
    QTest::newRow("one day") << QDate(2024, 3, 31) << QDate(2024, 3, 31) << QStringList{u"C"_s};
    // A reversed range gives no rows rather than being swapped.
    QTest::newRow("start after end") << QDate(2024, 3, 31) << QDate(2024, 3, 1) << QStringList{};
    QTest::newRow("nothing in range") << QDate(2023, 1, 1) << QDate(2023, 12, 31) << QStringList{};
}

void TestQueueStore::readQueueRange()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QStringList, ids);
    // Rows are inserted as C, A, B, but A, B, C is expected, so the comparison also checks the
    // order of the result and not only which rows are in it.
    queueRow(u"C"_s, u"3"_s, QDate(2024, 3, 31));
    queueRow(u"A"_s, u"1"_s, QDate(2024, 3, 1));
    queueRow(u"B"_s, u"2"_s, QDate(2024, 3, 15));
    queueRow(u"SENT"_s, u"4"_s, QDate(2024, 3, 15), u"4"_s); // sent rows never show
    queueRow(u"OUT"_s, u"5"_s, QDate(2024, 4, 1));
    auto rows = queue::readQueue(from, to, Database::Baglanti());
    QVERIFY(rows.ok());
    QStringList got;
    for (int r = 0; r < rows->rowCount(); ++r)
        got << rows->text(r, u"E_ID"_s);
    QCOMPARE(got, ids);
}

void TestQueueStore::readQueueCopiesEveryField()
{
    // Fills every column readQueue copies, with Turkish letters, two distinct dates and decimals,
    // so a column that is dropped or mistyped shows up below.
    QVERIFY(
        TestDatabase::exec(
            u"INSERT INTO e_fatura (TARIH, OLUSTURMA_TARIH, FATURA_TIPI, BELGENO, E_ID, MUSTERI_NO, "
            u"MUSTERI_ADI, "
            "VKN, TCKN, TOPLAM, KDV, GENELTOPLAM, DURUM_KODU, DURUM, XML_ADI, XML_YOL, SENARYO, FATURA_TURU, "
            "EMAIL, G_ETT, SUBE_KODU, SUBE_ADI, PERSONEL_KODU, PERSONEL_ADI, VKN_ODEME) VALUES "
            "('2024-03-05', "
            "'2024-03-04', 'SATIS', 'SF1', 'E1', 'M1', 'Şirin Çağ', '1234567890', '12345678901', 100.25, "
            "20.05, "
            "120.3, '1', 'Gönderilecek', 'x.xml', '/y/x.xml', 'TICARIFATURA', 'Satış', 'a@b.c', 'G', 'S1', "
            "'Şube', '0', 'Personel', '9876543210')"_s)
            .ok());
    auto rows = queue::readQueue(QDate(2024, 3, 1), QDate(2024, 3, 31), Database::Baglanti());
    QVERIFY(rows.ok());
    QCOMPARE(rows->rowCount(), 1);
    QCOMPARE(rows->date(0, u"TARIH"_s), QDate(2024, 3, 5));
    QCOMPARE(rows->date(0, u"OLUSTURMA_TARIH"_s), QDate(2024, 3, 4));
    QCOMPARE(rows->text(0, u"MUSTERI_ADI"_s), u"Şirin Çağ"_s);
    QCOMPARE(rows->real(0, u"GENELTOPLAM"_s), 120.3);
    QCOMPARE(rows->text(0, u"XML_YOL"_s), u"/y/x.xml"_s);
    QCOMPARE(rows->text(0, u"VKN_ODEME"_s), u"9876543210"_s);
    // "0" must come back as the text "0", not as an empty or numeric value.
    QCOMPARE(rows->text(0, u"PERSONEL_KODU"_s), u"0"_s);
}

void TestQueueStore::markRegisteredWithQuote()
{
    // The apostrophe in the number checks that the value is bound or escaped and does not break
    // the statement.
    header(u"E1"_s, u"SF'1"_s);
    header(u"E1b"_s, u"SF'1"_s); // every header with that number
    header(u"E2"_s, u"SF2"_s);
    QVERIFY(queue::markRegistered({u"SF'1"_s}, Database::Baglanti()).ok());
    // Both headers numbered SF'1 are marked; SF2, which is not in the list, stays NULL.
    QCOMPARE(scalar(u"select count(*) from fatura_ust where E_FATURA='1'"_s).toInt(), 2);
    QVERIFY(scalar(u"select E_FATURA from fatura_ust where FATURANO='SF2'"_s).isNull());
    // An empty list is accepted as a no-op and does not produce an invalid statement.
    QVERIFY(queue::markRegistered({}, Database::Baglanti()).ok());
    // Long lists go in several statements; a number in the last one is marked too.
    QStringList many;
    // 1200 numbers that match no header, then SF2 in the last position, so only a statement
    // covering the end of the list can mark it.
    for (int i = 0; i < 1200; ++i)
        many << u"YOK%1"_s.arg(i);
    many << u"SF2"_s;
    QVERIFY(queue::markRegistered(many, Database::Baglanti()).ok());
    QCOMPARE(scalar(u"select E_FATURA from fatura_ust where FATURANO='SF2'"_s).toString(), u"1"_s);
}

void TestQueueStore::deleteWithQuote()
{
    // E1 differs from E'1 only by the quote, so a wrongly escaped key would delete or miss the
    // wrong row.
    queueRow(u"E'1"_s, u"1"_s, QDate(2024, 3, 1));
    queueRow(u"E1"_s, u"2"_s, QDate(2024, 3, 1));
    header(u"E'1"_s, u"1"_s);
    QVERIFY(queue::deleteQueued(u"E'1"_s, Database::Baglanti()).ok());
    QCOMPARE(scalar(u"select count(*) from e_fatura"_s).toInt(), 1);
    QCOMPARE(scalar(u"select E_ID from e_fatura"_s).toString(), u"E1"_s);
    QCOMPARE(scalar(u"select count(*) from fatura_ust"_s).toInt(), 1); // the header stays
}

void TestQueueStore::dateCheck_data()
{
    QTest::addColumn<QDate>("sentDate");
    QTest::addColumn<bool>("refused");
    // With the check date 1 March, a sent row on 8 March (7 days later) is allowed and one on 9
    // March (8 days later) refuses the date.
    QTest::newRow("7 days later does not block") << QDate(2024, 3, 8) << false;
    QTest::newRow("8 days later blocks") << QDate(2024, 3, 9) << true;
    QTest::newRow("a month later blocks") << QDate(2024, 4, 1) << true;
    QTest::newRow("earlier does not block") << QDate(2024, 2, 1) << false;
}

void TestQueueStore::dateCheck()
{
    QFETCH(QDate, sentDate);
    QFETCH(bool, refused);
    // Only the sent row, state "4", counts; the queued row 30 days later would block if state were
    // ignored.
    queueRow(u"S"_s, u"9"_s, sentDate, u"4"_s);
    queueRow(u"Q"_s, u"10"_s, sentDate.addDays(30), u"1"_s); // queued rows never block
    auto r = queue::dateRefused(QDate(2024, 3, 1), Database::Baglanti());
    QVERIFY(r.ok());
    QCOMPARE(r.value(), refused);
}

void TestQueueStore::recordSentBothOrNeither()
{
    queueRow(u"E'1"_s, u"SF1"_s, QDate(2024, 3, 1));
    header(u"E'1"_s, u"SF1"_s);
    queue::SentRecord rec{u"E'1"_s, true, u"ENV'1"_s, u"ZEF2024000000001"_s, u"U-1"_s, QDate(2024, 3, 9)};
    // A UUID too long for GIB_UUID makes the second update fail: the first must not stay.
    queue::SentRecord bad = rec;
    // 80 characters is more than GIB_UUID holds, so the update of fatura_ust fails after the
    // e_fatura update has run.
    bad.uuid = QString(80, u'x');
    QVERIFY(!queue::recordSent(bad, Database::Baglanti()).ok());
    // DURUM_KODU still "1" shows that the e_fatura change was undone together with the failed
    // header update.
    QCOMPARE(scalar(u"select DURUM_KODU from e_fatura"_s).toString(), u"1"_s);

    QVERIFY(queue::recordSent(rec, Database::Baglanti()).ok());
    auto q = runSql(u"select G_ETT, DURUM_KODU, DURUM, GONDERIM_TARIH from e_fatura"_s);
    QVERIFY(q.ok() && q->next());
    QCOMPARE(q->value(0).toString(), u"ENV'1"_s);
    QCOMPARE(q->value(1).toString(), u"4"_s);
    QCOMPARE(q->value(2).toString(), u"Gönderildi"_s);
    QCOMPARE(q->value(3).toDate(), QDate(2024, 3, 9));
    auto h = runSql(u"select E_FATFLAG, E_GIB_DURUM, LOGO_EVRAKNO, GIB_UUID from fatura_ust"_s);
    QVERIFY(h.ok() && h->next());
    QCOMPARE(h->value(0).toString(), u"1"_s);
    QCOMPARE(h->value(1).toString(), u"1"_s);
    QCOMPARE(h->value(2).toString(), u"ZEF2024000000001"_s);
    QCOMPARE(h->value(3).toString(), u"U-1"_s);
}

void TestQueueStore::currentState()
{
    queueRow(u"E1"_s, u"1"_s, QDate(2024, 3, 1));
    auto s = queue::currentState(u"E1"_s, Database::Baglanti());
    // s is ok and holds a value; ** unwraps first the result and then the optional.
    QVERIFY(s.ok() && s->has_value());
    QCOMPARE(**s, u"1"_s);
    auto gone = queue::currentState(u"YOK"_s, Database::Baglanti());
    // An unknown E_ID gives ok with an empty optional, not an error.
    QVERIFY(gone.ok() && !gone->has_value());
}

void TestQueueStore::rowLockKeepsOthersOut()
{
    const QString other = u"ikinci"_s;
    // A second named connection gives a separate database session, which a lock held by the
    // default session must keep out.
    QVERIFY(Database::connect(m_db.settings(), other).ok());
    {
        const QSqlDatabase second = Database::Baglanti(other);
        RowLock theirs;
        {
            RowLock mine;
            auto taken = RowLock::tryTake(u"E'1"_s, Database::Baglanti(), mine);
            QVERIFY(taken.ok());
            QCOMPARE(taken.value(), RowLock::Outcome::Taken);
            QVERIFY(mine.held());
            // Even a 61-character id gives a lock name of at most 64 characters.
            QVERIFY(RowLock::lockName(QString(61, u'x')).size() <= 64);

            auto refused = RowLock::tryTake(u"E'1"_s, second, theirs);
            QVERIFY(refused.ok());
            QCOMPARE(refused.value(), RowLock::Outcome::HeldElsewhere);
            // A refused take leaves theirs empty, so theirs can be reused for another row on the
            // same session.
            QVERIFY(!theirs.held());
            // Another row is free.
            auto free = RowLock::tryTake(u"E2"_s, second, theirs);
            QVERIFY(free.ok());
            QCOMPARE(free.value(), RowLock::Outcome::Taken);
        }
        // Released with its owner.
        RowLock after;
        // mine has gone out of scope and released the lock, so the second session can now take the
        // same row.
        auto taken = RowLock::tryTake(u"E'1"_s, second, after);
        QVERIFY(taken.ok());
        QCOMPARE(taken.value(), RowLock::Outcome::Taken);
    }
    // Disconnected only after second, a QSqlDatabase copy, has gone out of scope with the block
    // above.
    Database::disconnect(other);
}

void TestQueueStore::brokenConnectionIsAnError()
{
    Database::disconnect();
    // With the default connection closed, readQueue returns an error of kind Database instead of
    // an empty result.
    auto rows = queue::readQueue(QDate(2024, 3, 1), QDate(2024, 3, 31), Database::Baglanti());
    QVERIFY(!rows.ok());
    QCOMPARE(rows.error().kind, ErrorKind::Database);
    RowLock lock;
    QVERIFY(!RowLock::tryTake(u"E1"_s, Database::Baglanti(), lock).ok());
    // Reconnects so the next test starts with an open connection, although init would also reopen
    // it.
    QVERIFY(Database::connect(m_db.settings()).ok());
}

// Creates the application and runs each private slot in turn, calling init before every test
// function and every data row.
QTEST_MAIN(TestQueueStore)
#include "tst_queuestore.moc"
