// The per-user file of list answer sizes: kept for its owner only, damaged lines skipped, two listings
// of the same user both kept; the parts planned from it, days after today taken as empty.
#include "workflows/AnswerSizes.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;

namespace {

// Endpoint, corporate code and login name together identify whose entries are read;
// keptForTheOwnerAndTheList shows that changing any one of them hides the saved sizes.
const AnswerSizes::Owner Firm{u"https://entegrator.example/IntegrationService.asmx"_s, u"FIRMA"_s,
                              u"muhasebe"_s};
const QDate March1(2024, 3, 1);

// Renders parts as March day numbers, for example a part from March 3 to March 4 as "3-4", joined
// by spaces.
QString spans(const QList<AnswerSizes::Span> &parts)
{
    QStringList out;
    for (const AnswerSizes::Span &p : parts)
        out.append(u"%1-%2"_s.arg(March1.daysTo(p.first) + 1).arg(March1.daysTo(p.last) + 1));
    return out.join(u' ');
}

} // namespace

class TestAnswerSizes : public QObject {
    Q_OBJECT

private slots:
    void keptForTheOwnerAndTheList_data();
    void keptForTheOwnerAndTheList();
    void damagedLinesSkippedAndBothListingsKept();
    void plan_data();
    void plan();
};

void TestAnswerSizes::keptForTheOwnerAndTheList_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("corporateCode");
    QTest::addColumn<QString>("loginName");
    QTest::addColumn<QString>("list");
    // −1 means no size is known for that day.
    QTest::addColumn<qint64>("size");

    // 9000 bytes recorded over three days reads back as 3000 per day.
    QTest::newRow("the same account and list")
        << Firm.endpoint << Firm.corporateCode << Firm.loginName << u"gelen"_s << qint64(3000);
    QTest::newRow("another list") << Firm.endpoint << Firm.corporateCode << Firm.loginName
                                  << u"giden-earsiv"_s << qint64(-1);
    QTest::newRow("another integrator") << u"https://baska.example/IntegrationService.asmx"_s
                                        << Firm.corporateCode << Firm.loginName << u"gelen"_s << qint64(-1);
    QTest::newRow("another firm") << Firm.endpoint << u"BASKA"_s << Firm.loginName << u"gelen"_s
                                  << qint64(-1);
    QTest::newRow("another user") << Firm.endpoint << Firm.corporateCode << u"baska"_s << u"gelen"_s
                                  << qint64(-1);
}

void TestAnswerSizes::keptForTheOwnerAndTheList()
{
    QFETCH(QString, endpoint);
    QFETCH(QString, corporateCode);
    QFETCH(QString, loginName);
    QFETCH(QString, list);
    QFETCH(qint64, size);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"efatura/liste-boyutlari.txt"_s); // the folder is made
    AnswerSizes written(path, Firm, u"gelen"_s);
    // The span is inclusive at both ends: March 1 to 3 is three days.
    written.record({March1, March1.addDays(2)}, 9000);
    QVERIFY(written.save().ok());
    // The saved file must be readable by neither group nor others.
    QCOMPARE(QFile(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    // A reader with another owner or list sees −1 for every day.
    AnswerSizes read(path, {endpoint, corporateCode, loginName}, list);
    read.load();
    for (int d = 0; d < 3; ++d)
        QCOMPARE(read.day(March1.addDays(d)), size);
    // A day outside the recorded span stays unknown.
    QCOMPARE(read.day(March1.addDays(3)), qint64(-1));
}

void TestAnswerSizes::damagedLinesSkippedAndBothListingsKept()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"boyutlar.txt"_s);
    // Both objects load the same file before either saves, so b's save must merge with what a
    // wrote in between.
    AnswerSizes a(path, Firm, u"gelen"_s), b(path, Firm, u"giden-efatura"_s);
    a.load();
    b.load();
    a.record({March1, March1}, 100);
    b.record({March1.addDays(1), March1.addDays(1)}, 200);
    QVERIFY(a.save().ok());
    QVERIFY(b.save().ok()); // what a wrote since b read is kept

    QFile f(path);
    QVERIFY(f.open(QIODevice::Append));
    // Lines hold list, ISO date and size, tab separated.
    f.write("gelen\t2024-03-05\n"        // too few fields
            "gelen\t2024-13-01\t5\n"     // no such day
            "gelen\t2024-03-06\tçok\n"   // not a number
            "gelen\t2024-03-07\t-4\n"    // negative
            "gelen\t2024-03-08\t800\n"); // a good line after the bad ones
    f.close();

    AnswerSizes read(path, Firm, u"gelen"_s), other(path, Firm, u"giden-efatura"_s);
    read.load();
    other.load();
    // Damaged lines are skipped one by one, and the good line after them is still read.
    QCOMPARE(read.day(March1), qint64(100));
    QCOMPARE(other.day(March1.addDays(1)), qint64(200));
    for (const int d : {5, 6, 7})
        QCOMPARE(read.day(QDate(2024, 3, d)), qint64(-1));
    QCOMPARE(read.day(QDate(2024, 3, 8)), qint64(800));

    // A later listing of the same days replaces them; the answer is spread evenly.
    read.record({March1, March1.addDays(3)}, 4000);
    QVERIFY(read.save().ok());
    AnswerSizes again(path, Firm, u"gelen"_s);
    again.load();
    QCOMPARE(again.day(March1), qint64(1000));
    QCOMPARE(again.day(March1.addDays(3)), qint64(1000));
}

void TestAnswerSizes::plan_data()
{
    QTest::addColumn<QString>("known"); // "day:bytes" for known days of March, a day's answer spread
    QTest::addColumn<int>("lastDay");   // the range is March 1st to this day
    QTest::addColumn<int>("today");     // day of March
    QTest::addColumn<QString>("parts");

    // With nothing known the whole range is a single part.
    QTest::newRow("nothing known: the range whole") << QString() << 31 << 40 << u"1-31"_s;
    // Unknown days take the known days' mean of 100, so eight days make 800, within the budget of
    // 1000: one part.
    QTest::newRow("known to fit") << u"1:100 2:100"_s << 8 << 40 << u"1-8"_s;
    QTest::newRow("known days fill the budget")
        << u"1:400 2:400 3:400 4:400 5:400"_s << 5 << 40 << u"1-2 3-4 5-5"_s;
    // A day larger than the budget gets a part of its own, and its neighbours cannot join it.
    QTest::newRow("a day over the budget alone") << u"1:100 2:5000 3:100"_s << 3 << 40 << u"1-1 2-2 3-3"_s;
    // Days 2–4 take the mean of 500, so two days make exactly 1000; reaching the budget exactly
    // still fits.
    QTest::newRow("unknown days as the known ones' mean") << u"1:500"_s << 4 << 40 << u"1-2 3-4"_s;
    // Today is March 3: day 3 takes the mean of 500 and days 4–31 count as zero, so 3–31 fit in
    // one part.
    QTest::newRow("days after today as empty") << u"1:500 2:500"_s << 31 << 3 << u"1-2 3-31"_s;
}

void TestAnswerSizes::plan()
{
    QFETCH(QString, known);
    QFETCH(int, lastDay);
    QFETCH(int, today);
    QFETCH(QString, parts);

    QTemporaryDir dir;
    AnswerSizes sizes(dir.filePath(u"boyutlar.txt"_s), Firm, u"gelen"_s);
    // Each "day:bytes" entry is recorded as a span of one day.
    for (const QString &k : known.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList p = k.split(u':');
        const QDate d = March1.addDays(p.at(0).toInt() - 1);
        sizes.record({d, d}, p.at(1).toLongLong());
    }
    // Every row uses the same budget of 1000 bytes.
    const qint64 budget = 1000;
    // plan takes the first and last day, the budget and today, and returns the parts as spans.
    QCOMPARE(spans(sizes.plan(March1, March1.addDays(lastDay - 1), budget, March1.addDays(today - 1))),
             parts);
}

// Supplies main() for this object alone without creating a GUI application.
QTEST_GUILESS_MAIN(TestAnswerSizes)
#include "tst_answersizes.moc"
