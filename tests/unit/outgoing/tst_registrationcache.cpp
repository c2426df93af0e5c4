// The file of past registration answers on its own: what is kept and found again, for whom, and what
// a damaged or foreign file leaves. The queue listing's use of it is tested against the sandbox.
#include "workflows/RegistrationCache.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;

namespace {

// Fixed reference day passed as the "today" argument to every remember and find, so no result
// depends on the clock; each kept day is written as an offset from it.
const QDate Today(2024, 3, 15);
// Owner whose endpoint, corporate code and login name together decide whose answers a loaded file
// gives back; the keptForTheOwner rows change one field at a time against it.
const RegistrationCache::Owner Firm{u"https://entegrator.example/IntegrationService.asmx"_s, u"FIRMA"_s,
                                    u"kullanici"_s};

} // namespace

class TestRegistrationCache : public QObject {
    Q_OBJECT

private slots:
    void keptForTheOwner_data();
    void keptForTheOwner();
    void todayAndLaterNeverKept();
    void newestDaysStayWithinTheLimit();
    void damagedLinesSkipped();
    void twoListingsWriteBoth();

private:
    // One temporary directory is shared by every slot of this object, so each slot picks its own
    // file name and never reads another slot's file.
    QTemporaryDir m_dir;
    QString file(const QString &name) const { return m_dir.filePath(name); }
};

void TestRegistrationCache::keptForTheOwner_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QString>("corporateCode");
    QTest::addColumn<QString>("loginName");
    QTest::addColumn<bool>("found");
    QTest::newRow("the same owner") << Firm.endpoint << Firm.corporateCode << Firm.loginName << true;
    // Blanks around the owner fields still count as the same owner, so the test expects the owner
    // to be compared without them.
    QTest::newRow("the same owner, blanks around")
        << u" "_s + Firm.endpoint << Firm.corporateCode + u" "_s << Firm.loginName << true;
    QTest::newRow("another integrator") << u"https://baska.example/IntegrationService.asmx"_s
                                        << Firm.corporateCode << Firm.loginName << false;
    QTest::newRow("another account") << Firm.endpoint << u"IKINCI"_s << Firm.loginName << false;
    QTest::newRow("another login") << Firm.endpoint << Firm.corporateCode << u"ikinci"_s << false;
}

void TestRegistrationCache::keptForTheOwner()
{
    QFETCH(QString, endpoint);
    QFETCH(QString, corporateCode);
    QFETCH(QString, loginName);
    QFETCH(bool, found);
    // Data tags contain spaces, which become dashes so each row writes its own file; "the same
    // owner" becomes owner-the-same-owner.txt.
    const QString path =
        file(u"owner-%1.txt"_s.arg(QString::fromLatin1(QTest::currentDataTag())).replace(u' ', u'-'));
    RegistrationCache written(path, Firm);
    written.remember(u"1234567890"_s, Today.addDays(-1), true, Today);
    written.remember(u"12345678901"_s, Today.addDays(-2), false, Today);
    QVERIFY(written.save().ok());
    // The saved file must not be readable by group or others; the mask keeps only those two bits
    // and expects neither to be set.
    QCOMPARE(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(!saved.readAll().contains("FIRMA")); // the owner only as a digest

    // The reading side uses the row's owner; only a match with Firm, blanks aside, gives back the
    // kept answers, and any other owner finds nothing.
    RegistrationCache read(path, {endpoint, corporateCode, loginName});
    read.load();
    QCOMPARE(read.find(u"1234567890"_s, Today.addDays(-1), Today),
             found ? std::optional<bool>(true) : std::optional<bool>());
    QCOMPARE(read.find(u"12345678901"_s, Today.addDays(-2), Today),
             found ? std::optional<bool>(false) : std::optional<bool>());
    // Answers are keyed by number and day together, so the number answered for one day back is
    // still unknown for two days back.
    QCOMPARE(read.find(u"1234567890"_s, Today.addDays(-2), Today),
             std::optional<bool>()); // another day: unknown

    // Another owner's save replaces the file: the first owner's answers are gone.
    if (!found) {
        read.remember(u"5555555555"_s, Today.addDays(-1), true, Today);
        QVERIFY(read.save().ok());
        RegistrationCache first(path, Firm);
        first.load();
        QCOMPARE(first.size(), 0);
    }
}

void TestRegistrationCache::todayAndLaterNeverKept()
{
    const QString path = file(u"today.txt"_s);
    RegistrationCache c(path, Firm);
    // Today and later days are refused because their answer may still change, so the size stays
    // zero.
    c.remember(u"1234567890"_s, Today, true, Today);
    c.remember(u"1234567890"_s, Today.addDays(1), true, Today);
    QCOMPARE(c.size(), 0);
    QVERIFY(c.save().ok());
    // Saving an empty cache creates no file at all.
    QVERIFY(!QFile::exists(path)); // nothing to write
    // A day kept yesterday is today's day tomorrow: asked again while it is today.
    c.remember(u"1234567890"_s, Today.addDays(-1), true, Today);
    // With "today" set to the kept day itself, that day counts as today and is not found; one day
    // later the same entry answers true.
    QCOMPARE(c.find(u"1234567890"_s, Today.addDays(-1), Today.addDays(-1)), std::optional<bool>());
    QCOMPARE(c.find(u"1234567890"_s, Today.addDays(-1), Today), std::optional<bool>(true));
}

void TestRegistrationCache::newestDaysStayWithinTheLimit()
{
    const QString path = file(u"limit.txt"_s);
    // The third argument caps the number of kept days: of five days remembered, the three newest
    // (one to three days back) survive save and load, and the fourth day back is gone.
    RegistrationCache c(path, Firm, 3);
    for (int d = 1; d <= 5; ++d)
        c.remember(u"1234567890"_s, Today.addDays(-d), true, Today);
    QVERIFY(c.save().ok());
    RegistrationCache read(path, Firm, 3);
    read.load();
    QCOMPARE(read.size(), 3);
    QVERIFY(read.find(u"1234567890"_s, Today.addDays(-3), Today).has_value());
    QVERIFY(!read.find(u"1234567890"_s, Today.addDays(-4), Today).has_value());
}

void TestRegistrationCache::damagedLinesSkipped()
{
    const QString path = file(u"damaged.txt"_s);
    RegistrationCache c(path, Firm);
    c.remember(u"1234567890"_s, Today.addDays(-1), true, Today);
    QVERIFY(c.save().ok());
    QFile f(path);
    QVERIFY(f.open(QIODevice::Append));
    // Lines are number, date and flag split by tabs; each of these four is broken: an impossible
    // date, a flag that is not 0 or 1, a number with no other fields, and an empty number.
    f.write("1111111111\t2024-02-30\t1\n2222222222\t2024-03-01\tevet\n3333333333\n\t2024-03-01\t1\n");
    f.write("4444444444\t2024-03-01\t0\n");
    f.close();
    RegistrationCache read(path, Firm);
    read.load();
    // The two survivors are the saved entry and the last appended line, whose flag 0 reads back as
    // false.
    QCOMPARE(read.size(), 2);
    QCOMPARE(read.find(u"4444444444"_s, QDate(2024, 3, 1), Today), std::optional<bool>(false));
    // A number that would break the file's lines is never kept; it is asked again.
    read.remember(u"12\t34"_s, Today.addDays(-1), true, Today);
    QCOMPARE(read.size(), 2);
}

void TestRegistrationCache::twoListingsWriteBoth()
{
    const QString path = file(u"two.txt"_s);
    // Both caches load the file before either saves; the test expects both entries on disk
    // afterwards, so the second save must keep what the first one wrote.
    RegistrationCache a(path, Firm), b(path, Firm);
    a.load();
    b.load();
    a.remember(u"1111111111"_s, Today.addDays(-1), true, Today);
    b.remember(u"2222222222"_s, Today.addDays(-1), false, Today);
    QVERIFY(a.save().ok());
    QVERIFY(b.save().ok());
    RegistrationCache read(path, Firm);
    read.load();
    QCOMPARE(read.find(u"1111111111"_s, Today.addDays(-1), Today), std::optional<bool>(true));
    QCOMPARE(read.find(u"2222222222"_s, Today.addDays(-1), Today), std::optional<bool>(false));
}

QTEST_GUILESS_MAIN(TestRegistrationCache)
#include "tst_registrationcache.moc"
