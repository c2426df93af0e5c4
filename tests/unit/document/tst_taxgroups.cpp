// VAT and withholding groups: first-appearance order, exact keys, exemption codes and withholding codes
// apart, sums of the lines' rounded amounts, last line's texts.
#include "DocumentTests.h"
#include "data/TaxTables.h"
#include "document/TaxGroups.h"

#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;

namespace {

// Fills only the fields kdvtoplamlari reads: rate, VAT amount, line total as the base, and the
// optional exemption code, article and text; empty strings mean no exemption.
FaturaAlt vatLine(double rate, double vat, double base, const QString &code = {}, const QString &article = {},
                  const QString &text = {})
{
    FaturaAlt l;
    l.KDV = rate;
    l.KDVTUTARIYTL = vat;
    l.SATIRTOPLAMIYTL = base;
    l.ISTISNA_KODU = code;
    l.ISTISNA_MADDE = article;
    l.ISTISNA_ACIKLAMA = text;
    return l;
}

// Fills only the fields tevkifattoplamlari reads: rate, withheld amount, the line's VAT, and the
// code and its name.
FaturaAlt withheldLine(double rate, double withheld, double vat, const QString &code, const QString &name)
{
    FaturaAlt l;
    l.TEVKIFAT_YUZDE = rate;
    l.TEVKIFAT_TUTAR = withheld;
    l.KDVTUTARIYTL = vat;
    l.TEVKIFAT_KODU = code;
    l.TEVKIFAT_ADI = name;
    return l;
}

// "rate:TUTAR:MATRAH:code:article:text" per group.
QStringList vatGroups(const MemTable &t)
{
    QStringList rows;
    // Numbers use 17 significant digits so exact doubles show, e.g. 18.0000001 prints as
    // 18.000000100000001 and cannot pass for 18.
    for (int r = 0; r < t.rowCount(); ++r)
        rows.append(u"%1:%2:%3:%4:%5:%6"_s.arg(t.real(r, u"KDV"_s), 0, 'g', 17)
                        .arg(t.real(r, u"TUTAR"_s), 0, 'g', 17)
                        .arg(t.real(r, u"MATRAH"_s), 0, 'g', 17)
                        .arg(t.text(r, u"ISTISNA_KODU"_s), t.text(r, u"ISTISNA_MADDE"_s),
                             t.text(r, u"ISTISNA_ACIKLAMA"_s)));
    return rows;
}

} // namespace

class TestTaxGroups : public QObject {
    Q_OBJECT

private slots:
    void vat_data();
    void vat();
    void withholding();
    void regroupingStartsAfresh();
};

void TestTaxGroups::vat_data()
{
    QTest::addColumn<QList<FaturaAlt>>("lines");
    QTest::addColumn<QStringList>("groups");

    // One rate gives one group: 200+50 = 250 VAT on 1000+250 = 1250.
    QTest::newRow("one rate sums everything")
        << QList<FaturaAlt>{vatLine(20, 200, 1000), vatLine(20, 50, 250)} << QStringList{u"20:250:1250:::"_s};
    // Groups follow first appearance: 18 comes first with 704.7+172.8 = 877.5 VAT on 3915+960 =
    // 4875, then 8.
    QTest::newRow("18, 8, 18 gives 18 then 8")
        << QList<FaturaAlt>{vatLine(18, 704.7, 3915), vatLine(8, 48, 600), vatLine(18, 172.8, 960)}
        << QStringList{u"18:877.5:4875:::"_s, u"8:48:600:::"_s};
    // Zero-rate lines group by exemption code too, and the group takes the last line's article and
    // text; the 20% line between them does not split the group.
    QTest::newRow("0-rate lines of one code take the last line's texts")
        << QList<FaturaAlt>{vatLine(0, 0, 100, u"351"_s, QString(), u"Diğer"_s), vatLine(20, 20, 100),
                            vatLine(0, 0, 100, u"351"_s, u"Madde 17"_s, u"Diğer son"_s)}
        << QStringList{u"0:0:200:351:Madde 17:Diğer son"_s, u"20:20:100:::"_s};
    QTest::newRow("0-rate lines of two codes are two groups")
        << QList<FaturaAlt>{vatLine(0, 0, 100, u"301"_s, u"11/1-a"_s, u"Mal ihracatı"_s),
                            vatLine(0, 0, 50, u"302"_s, u"11/1-b"_s, u"Hizmet ihracatı"_s),
                            vatLine(0, 0, 25, u"301"_s, u"11/1-a"_s, u"Mal ihracatı"_s)}
        << QStringList{u"0:0:125:301:11/1-a:Mal ihracatı"_s, u"0:0:50:302:11/1-b:Hizmet ihracatı"_s};
    QTest::newRow("single 0-rate line keeps its own texts")
        << QList<FaturaAlt>{vatLine(0, 0, 10, u"350"_s, u"Madde 17"_s, u"Diğerleri"_s)}
        << QStringList{u"0:0:10:350:Madde 17:Diğerleri"_s};
    // Rates are compared exactly, so 18.0000001 forms a group of its own.
    QTest::newRow("rates compared exactly")
        << QList<FaturaAlt>{vatLine(18, 18, 100), vatLine(18.0000001, 18, 100)}
        << QStringList{u"18:18:100:::"_s, u"18.000000100000001:18:100:::"_s};
    // 1.666 twice is 3.332 (3.33 written), but the lines show 1.67 each: the group shows 3.34.
    QTest::newRow("line amounts rounded to kuruş before the sum")
        << QList<FaturaAlt>{vatLine(20, 0.333, 1.666), vatLine(20, 0.333, 1.666)}
        << QStringList{u"20:0.66000000000000003:3.3399999999999999:::"_s};
    // 3.45+0.1 gives 3.55 and 0.1+0.2 gives 0.3, the doubles nearest those decimals, not the
    // binary sum 0.30000000000000004.
    QTest::newRow("sums in decimal") << QList<FaturaAlt>{vatLine(20, 0.1, 3.45), vatLine(20, 0.2, 0.1)}
                                     << QStringList{u"20:0.29999999999999999:3.5499999999999998:::"_s};
    // No lines give no groups.
    QTest::newRow("no lines") << QList<FaturaAlt>{} << QStringList{};
}

void TestTaxGroups::vat()
{
    QFETCH(QList<FaturaAlt>, lines);
    QFETCH(QStringList, groups);
    MemTable hafizakdv;
    kdvtoplamlari(lines, hafizakdv);
    // Even for an empty input the table gets exactly the fields of hafizakdvFields.
    QCOMPARE(hafizakdv.fieldCount(), int(hafizakdvFields().size()));
    QCOMPARE(vatGroups(hafizakdv), groups);
}

void TestTaxGroups::withholding()
{
    // Lines without withholding form no group; two codes of the same rate are two groups.
    const QList<FaturaAlt> lines = {withheldLine(50, 100, 200, u"616"_s, u"Diğer Hizmetler"_s),
                                    withheldLine(0, 0, 40, QString(), QString()),
                                    withheldLine(50, 50.05, 100.1, u"616"_s, u"Diğer Hizmetler [son]"_s),
                                    withheldLine(90, 81, 90, u"613"_s, u"Çevre ve bahçe bakım"_s),
                                    withheldLine(50, 25, 50, u"614"_s, u"Servis taşımacılığı"_s)};
    MemTable t;
    tevkifattoplamlari(lines, t);
    // Three groups: the two 616 lines merge (100+50.05 = 150.05 withheld, 200+100.1 = 300.1 base)
    // with the last line's name, the line without withholding is skipped, and 614 stays apart
    // though it shares rate 50 with 616.
    QCOMPARE(t.rowCount(), 3);
    QCOMPARE(t.real(0, u"TEVKIFAT"_s), 50.0);
    QCOMPARE(t.real(0, u"TEVKIFAT_TUTAR"_s), 150.05);
    QCOMPARE(t.real(0, u"TEVKIFAT_MATRAH"_s), 300.1);
    QCOMPARE(t.text(0, u"TEVKIFAT_KODU"_s), u"616"_s);
    QCOMPARE(t.text(0, u"TEVKIFAT_ADI"_s), u"Diğer Hizmetler [son]"_s);
    QCOMPARE(t.real(1, u"TEVKIFAT"_s), 90.0);
    QCOMPARE(t.text(1, u"TEVKIFAT_KODU"_s), u"613"_s);
    QCOMPARE(t.real(2, u"TEVKIFAT"_s), 50.0);
    QCOMPARE(t.text(2, u"TEVKIFAT_KODU"_s), u"614"_s);
    QCOMPARE(t.real(2, u"TEVKIFAT_TUTAR"_s), 25.0);
}

void TestTaxGroups::regroupingStartsAfresh()
{
    // A second call replaces the groups instead of appending, and an empty list leaves no rows.
    MemTable t(hafizakdvFields());
    kdvtoplamlari({vatLine(18, 18, 100)}, t);
    kdvtoplamlari({vatLine(8, 8, 100)}, t);
    QCOMPARE(vatGroups(t), QStringList{u"8:8:100:::"_s});
    kdvtoplamlari({}, t);
    QCOMPARE(t.rowCount(), 0);
}

QObject *newTaxGroupsTest()
{
    return new TestTaxGroups;
}

#include "tst_taxgroups.moc"
