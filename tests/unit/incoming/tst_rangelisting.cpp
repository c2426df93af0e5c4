// A list asked for in parts when the service's answer would be too large: halves down to single days,
// the parts in the order of their days, a document listed twice kept once, a refused part, a day that
// alone is too large; with earlier listings' answer sizes, parts asked from the start. The service here is a
// table of documents per day whose answer is "too large" above a number of rows, as the client's size limit
// makes it.
#include "TestAwait.h"
#include "integrator/IntegrationClient.h"
#include "workflows/AnswerSizes.h"
#include "workflows/RangeListing.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;

namespace {

const QDate March1(2024, 3, 1);

struct Service {
    QMap<QDate, QStringList> days; // the UUIDs issued each day, in the service's order
    int maxRows = 0;               // a larger answer is refused as too large
    QDate refusedDay;              // an answer holding this day is a refusal (ServiceResult Error)
    QStringList calls;             // "d-d" per call, days counted from March 1st (April 1st is 32)
    bool saysSize = false;         // a refusal names the answer's size, as a Content-Length does

    QCoro::Task<Result<InvoiceListing>> ask(QDate first, QDate last)
    {
        calls.append(u"%1-%2"_s.arg(March1.daysTo(first) + 1).arg(March1.daysTo(last) + 1));
        InvoiceListing listing;
        listing.listed = true;
        listing.table = MemTable({{u"UID"_s, FieldType::Text, 50}, {u"DAY"_s, FieldType::Integer, 0}});
        for (QDate d = first; d <= last; d = d.addDays(1))
            for (const QString &uid : days.value(d)) {
                const int r = listing.table.append();
                listing.table.set(r, 0, uid);
                listing.table.set(r, 1, d.day());
            }
        if (listing.table.rowCount() > maxRows) {
            // Rows of a size that makes maxRows of them fill the 64 KB limit.
            const qint64 bytes = qint64(listing.table.rowCount()) * (64 * 1024 / std::max(1, maxRows));
            Error refused = makeError(ErrorKind::Network, u"Entegratör servisinin yanıtı çok büyük."_s,
                                      saysSize ? u"yanıt boyutu sınırı; yanıt %1 bayt"_s.arg(bytes)
                                               : u"yanıt boyutu sınırı"_s,
                                      integrator::AnswerTooLargeCode);
            refused.bytes = saysSize ? bytes : 0;
            co_return refused;
        }
        listing.answerBytes = qint64(listing.table.rowCount()) * (64 * 1024 / std::max(1, maxRows));
        if (refusedDay.isValid() && first <= refusedDay && refusedDay <= last) {
            listing = InvoiceListing();
            listing.description = u"Liste verilemiyor"_s;
            listing.errorCode = 4711;
        }
        co_return listing;
    }
};

} // namespace

class TestRangeListing : public QObject {
    Q_OBJECT

private slots:
    void parts_data();
    void parts();
    void reversedRangeIsAskedAsItIs();
    void earlierSizesDecideTheParts_data();
    void earlierSizesDecideTheParts();
};

void TestRangeListing::parts_data()
{
    QTest::addColumn<int>("lastDay");    // the range is March 1st to this day
    QTest::addColumn<int>("perDay");     // documents each day
    QTest::addColumn<int>("busyDay");    // a day with 100 documents, 0 for none
    QTest::addColumn<int>("maxRows");    // the largest answer
    QTest::addColumn<int>("twiceDay");   // the first document of day 3 is listed again on this day
    QTest::addColumn<int>("refusedDay"); // the service refuses an answer holding this day
    QTest::addColumn<bool>("saysSize");  // the refusal names the answer's size
    QTest::addColumn<QString>("calls");
    QTest::addColumn<int>("rows");      // -1: not listed
    QTest::addColumn<QString>("error"); // part of the error's message, empty for none

    QTest::newRow("fits in one answer")
        << 31 << 2 << 0 << 100 << 0 << 0 << false << u"1-31"_s << 62 << QString();
    QTest::newRow("a month in halves") << 31 << 10 << 0 << 80 << 0 << 0 << false
                                       << u"1-31 1-16 1-8 9-16 17-31 17-24 25-31"_s << 310 << QString();
    QTest::newRow("one busy day alone")
        << 4 << 10 << 3 << 100 << 0 << 0 << false << u"1-4 1-2 3-4 3-3 4-4"_s << 130 << QString();
    QTest::newRow("listed twice across parts: kept once, where it came first")
        << 8 << 10 << 0 << 50 << 7 << 0 << false << u"1-8 1-4 5-8"_s << 80 << QString();
    QTest::newRow("a day too large even alone")
        << 4 << 10 << 3 << 50 << 0 << 0 << false << u"1-4 1-2 3-4 3-3"_s << -1
        << u"03.03.2024 tarihli gelen"_s;
    QTest::newRow("a refused part: nothing listed")
        << 8 << 10 << 0 << 50 << 0 << 6 << false << u"1-8 1-4 5-8"_s << -1 << QString();
    QTest::newRow("a month, the refusal naming its size: one refused answer, parts that fit")
        << 31 << 10 << 0 << 80 << 0 << 0 << true << u"1-31 1-4 5-8 9-12 13-16 17-20 21-24 25-31"_s << 310
        << QString();
}

void TestRangeListing::parts()
{
    QFETCH(int, lastDay);
    QFETCH(int, perDay);
    QFETCH(int, busyDay);
    QFETCH(int, maxRows);
    QFETCH(int, twiceDay);
    QFETCH(int, refusedDay);
    QFETCH(bool, saysSize);
    QFETCH(QString, calls);
    QFETCH(int, rows);
    QFETCH(QString, error);

    Service service;
    service.maxRows = maxRows;
    service.saysSize = saysSize;
    if (refusedDay > 0)
        service.refusedDay = March1.addDays(refusedDay - 1);
    QStringList expectedOrder;
    for (int d = 1; d <= lastDay; ++d) {
        const int n = d == busyDay ? 100 : perDay;
        for (int i = 0; i < n; ++i)
            service.days[March1.addDays(d - 1)].append(u"U-%1-%2"_s.arg(d).arg(i));
        expectedOrder += service.days.value(March1.addDays(d - 1));
    }
    if (twiceDay > 0)
        service.days[March1.addDays(twiceDay - 1)].append(u"U-3-0"_s);

    QList<RangeProgress> seen;
    RangeListingOptions options;
    options.keyField = u"UID"_s;
    options.listName = u"gelen"_s;
    options.maxAnswerBytes = 64 * 1024;
    options.progress = [&seen](const RangeProgress &p) { seen.append(p); };
    const RangeAsk ask = [&service](QDate first, QDate last) { return service.ask(first, last); };
    const auto listing = test::await(listByRanges(March1, March1.addDays(lastDay - 1), ask, options));

    QCOMPARE(service.calls.join(u' '), calls);
    if (!error.isEmpty()) {
        QVERIFY(!listing.ok());
        QVERIFY2(listing.error().message.contains(error), qPrintable(listing.error().message));
        QVERIFY(listing.error().message.contains(u"64 KB"_s));
        QVERIFY(!integrator::isAnswerTooLarge(listing.error())); // no smaller part left to ask for
        return;
    }
    QVERIFY(listing.ok());
    if (rows < 0) {
        QVERIFY(!listing->listed);
        QCOMPARE(listing->description, u"Liste verilemiyor"_s);
        QCOMPARE(listing->errorCode, 4711);
        return;
    }
    QVERIFY(listing->listed);
    const MemTable &t = listing->table;
    QCOMPARE(t.rowCount(), rows);
    QStringList order;
    for (int r = 0; r < t.rowCount(); ++r)
        order.append(t.text(r, u"UID"_s));
    QCOMPARE(order, expectedOrder);

    // Progress after every part that was listed, ending with the whole range.
    QVERIFY(!seen.isEmpty());
    QCOMPARE(seen.last().daysDone, lastDay);
    QCOMPARE(seen.last().daysTotal, lastDay);
    QCOMPARE(seen.last().rows, rows);
    QCOMPARE(seen.last().calls, int(service.calls.size()));
    for (qsizetype i = 1; i < seen.size(); ++i)
        QCOMPARE(seen.at(i).first, seen.at(i - 1).last.addDays(1));
}

void TestRangeListing::reversedRangeIsAskedAsItIs()
{
    Service service;
    service.maxRows = -1; // every answer is too large
    const RangeAsk ask = [&service](QDate first, QDate last) { return service.ask(first, last); };
    const auto listing = test::await(listByRanges(March1.addDays(5), March1, ask, {}));
    QCOMPARE(service.calls, QStringList{u"6-1"_s});
    QVERIFY(!listing.ok());
    QVERIFY(integrator::isAnswerTooLarge(listing.error()));
}

void TestRangeListing::earlierSizesDecideTheParts_data()
{
    QTest::addColumn<QStringList>("earlier"); // ranges listed before, "first-last" in days from March 1st
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("calls"); // of the last listing

    // 10 documents a day and answers of at most 80: seven days fit in 90 % of the limit.
    QTest::newRow("a first listing: refused once")
        << QStringList{} << u"1-31"_s << u"1-31 1-4 5-8 9-12 13-16 17-20 21-24 25-31"_s;
    QTest::newRow("the same month again: parts from the start")
        << QStringList{u"1-31"_s} << u"1-31"_s << u"1-7 8-14 15-21 22-28 29-31"_s;
    QTest::newRow("a month nobody listed yet: like the days that were")
        << QStringList{u"1-31"_s} << u"32-61"_s << u"32-38 39-45 46-52 53-59 60-61"_s;
    QTest::newRow("a range that fits: one call") << QStringList{u"1-31"_s} << u"3-9"_s << u"3-9"_s;
    QTest::newRow("a few days known, the rest unknown")
        << QStringList{u"1-3"_s} << u"1-14"_s << u"1-7 8-14"_s;
}

void TestRangeListing::earlierSizesDecideTheParts()
{
    QFETCH(QStringList, earlier);
    QFETCH(QString, range);
    QFETCH(QString, calls);

    Service service;
    service.maxRows = 80;
    service.saysSize = true;
    for (int d = 0; d < 61; ++d)
        for (int i = 0; i < 10; ++i)
            service.days[March1.addDays(d)].append(u"U-%1-%2"_s.arg(d).arg(i));
    QTemporaryDir dir;
    const auto days = [](const QString &text) {
        const QStringList p = text.split(u'-');
        return std::pair{March1.addDays(p.at(0).toInt() - 1), March1.addDays(p.at(1).toInt() - 1)};
    };
    const auto list = [&](const QString &text) {
        RangeListingOptions options;
        options.keyField = u"UID"_s;
        options.maxAnswerBytes = 64 * 1024;
        options.sizes = std::make_shared<AnswerSizes>(
            dir.filePath(u"boyutlar.txt"_s), AnswerSizes::Owner{u"https://e.example"_s, u"F"_s, u"u"_s},
            u"gelen"_s);
        const auto [first, last] = days(text);
        service.calls.clear();
        const RangeAsk ask = [&service](QDate a, QDate b) { return service.ask(a, b); };
        return test::await(listByRanges(first, last, ask, options));
    };
    for (const QString &e : std::as_const(earlier))
        QVERIFY(list(e).ok());
    const auto listing = list(range);
    QVERIFY(listing.ok() && listing->listed);
    const auto [first, last] = days(range);
    QCOMPARE(listing->table.rowCount(), 10 * (first.daysTo(last) + 1));
    QCOMPARE(service.calls.join(u' '), calls);
}

QTEST_GUILESS_MAIN(TestRangeListing)
#include "tst_rangelisting.moc"
