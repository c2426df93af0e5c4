// Amounts in words, the text forms of amounts, rates and quantities, and the decimal arithmetic under them.
#include "DocumentTests.h"
#include "common/Decimal.h"
#include "document/AmountInWords.h"
#include "document/TextForms.h"

#include <QLocale>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;

// Each private slot is a QtTest test function; a slot with the suffix _data fills a table of rows
// and the slot of the same name without it runs once per row, reading the columns with QFETCH. The
// object is built by newWordsTest below, not by a main of its own.
class TestWords : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void amountInWords_data();
    void amountInWords();
    void tooLargeIsAnError();
    void groupsAndWholeNumbers_data();
    void groupsAndWholeNumbers();
    void upperCase_data();
    void upperCase();
    void textForms_data();
    void textForms();
    void decimalArithmetic();
    void decimalParsing_data();
    void decimalParsing();
};

// QLocale::setDefault is process-wide and runs before the first test slot, so every row below,
// including the decimalParsing row that must reject "12,5", runs under the Turkish default.
void TestWords::initTestCase()
{
    // A Turkish workstation writes numbers with a decimal comma; documents must not.
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
}

void TestWords::cleanupTestCase()
{
    // Puts back the C locale so objects run after this one in the same process do not inherit the
    // Turkish default.
    QLocale::setDefault(QLocale::c());
}

void TestWords::amountInWords_data()
{
    // The "d:" prefix only chooses the double overload of YTL_Donustur; the rest of the text is
    // the amount itself.
    QTest::addColumn<QString>("amount"); // decimal text, or a double when it starts with "d:"
    QTest::addColumn<QString>("words");
    // The examples as the invoices print them, with two spaces before TL and KR.
    QTest::newRow("1234.56") << u"1234.56"_s << u"BİNİKİYÜZOTUZDÖRT  TL ELLİALTI  KR"_s;
    // A zero kuruş part is left out entirely, and the thousands group of one is written "BİN"
    // alone, while 2000 and 101000 keep the number before BİN.
    QTest::newRow("1000") << u"1000"_s << u"BİN  TL"_s;
    // With zero lira only the KR part is written, still after two spaces.
    QTest::newRow("0.50") << u"0.50"_s << u"ELLİ  KR"_s;
    QTest::newRow("11.10") << u"11.10"_s << u"ONBİR  TL ON  KR"_s;
    // Same expected text as the decimal row above, so both overloads must round a double that
    // cannot hold 11.10 exactly to the same ten kuruş.
    QTest::newRow("11.10 as double") << u"d:11.10"_s << u"ONBİR  TL ON  KR"_s;
    QTest::newRow("2000") << u"2000"_s << u"İKİBİN  TL"_s;
    QTest::newRow("101000") << u"101000"_s << u"YÜZBİRBİN  TL"_s;
    // Unlike the thousand, a million group of one keeps "BİR".
    QTest::newRow("1000000") << u"1000000"_s << u"BİRMİLYON  TL"_s;
    QTest::newRow("100000") << u"100000"_s << u"YÜZBİN  TL"_s;
    QTest::newRow("1001") << u"1001"_s << u"BİNBİR  TL"_s;
    QTest::newRow("1200") << u"1200"_s << u"BİNİKİYÜZ  TL"_s;
    // Zero, negative and sub-half-kuruş amounts give a successful result with empty text, not an
    // error, because amountInWords checks ok() before comparing.
    QTest::newRow("zero") << u"0"_s << QString();
    QTest::newRow("negative") << u"-15.25"_s << QString();
    QTest::newRow("below half a kuruş") << u"0.004"_s << QString();
    // Rounding is half up at the kuruş: 0.004 gives 0 kuruş and so empty text, 0.005 gives 1
    // kuruş.
    QTest::newRow("half a kuruş rounds up") << u"0.005"_s << u"BİR  KR"_s;
    // The double 2.675 is stored just below 2.675, yet 68 kuruş is expected, so the double path
    // must not round the raw binary value directly.
    QTest::newRow("2.675 as double") << u"d:2.675"_s << u"İKİ  TL ALTMIŞSEKİZ  KR"_s;
    // The binary sum 0.1 + 0.2 must still read as exactly 30 kuruş.
    QTest::newRow("0.1+0.2 as double") << u"d:0.30000000000000004"_s << u"OTUZ  KR"_s;
    // Rounding can carry into the lira: 99.999 becomes 100.00, and then only "YÜZ  TL" is written.
    QTest::newRow("99.999 rounds to 100") << u"99.999"_s << u"YÜZ  TL"_s;
    // 2147483648 is one above the largest 32-bit signed integer, so the lira part must be carried
    // in a wider type.
    QTest::newRow("beyond 32 bits") << u"2147483648"_s
                                    << u"İKİMİLYARYÜZKIRKYEDİMİLYONDÖRTYÜZSEKSENÜÇBİNALTIYÜZKIRKSEKİZ  TL"_s;
    QTest::newRow("billion") << u"1000000000"_s << u"BİRMİLYAR  TL"_s;
    QTest::newRow("trillion") << u"1000000000000"_s << u"BİRTRİLYON  TL"_s;
    // The largest amount accepted; tooLargeIsAnError shows that 10^15, and .995 above this (which
    // rounds up to 10^15), are refused.
    QTest::newRow("largest")
        << u"999999999999999.99"_s
        << u"DOKUZYÜZDOKSANDOKUZTRİLYONDOKUZYÜZDOKSANDOKUZMİLYARDOKUZYÜZDOKSANDOKUZMİLYONDOKUZYÜZ"
           u"DOKSANDOKUZBİNDOKUZYÜZDOKSANDOKUZ  TL DOKSANDOKUZ  KR"_s;
}

void TestWords::amountInWords()
{
    QFETCH(QString, amount);
    QFETCH(QString, words);
    const auto result = amount.startsWith(u"d:"_s) ? YTL_Donustur(amount.mid(2).toDouble())
                                                   : YTL_Donustur(*Decimal::fromString(amount));
    QVERIFY(result.ok());
    QCOMPARE(result.value(), words);
}

void TestWords::tooLargeIsAnError()
{
    // The second amount is under 10^15 as written but reaches it after rounding to kuruş, so the
    // limit must be checked after rounding.
    for (const QString &amount : {u"1000000000000000"_s, u"999999999999999.995"_s}) {
        const auto result = YTL_Donustur(*Decimal::fromString(amount));
        QVERIFY2(!result.ok(), qPrintable(amount));
        QVERIFY(result.error().message.contains(u"çok büyük"_s) ||
                result.error().message.contains(u"büyük"_s));
    }
    // The integer entry point has the same limit of 10^15.
    QVERIFY(!Metne_Cevir(1000000000000000).ok());
    // 1e300 is far outside any 64-bit integer and must come back as an error result.
    QVERIFY(!YTL_Donustur(1e300).ok());
}

void TestWords::groupsAndWholeNumbers_data()
{
    // "Oku" rows call Oku on a three-digit group text; "Metne" rows call Metne_Cevir on the text
    // parsed as a 64-bit integer.
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("words");
    // Oku capitalises each digit word but writes "yüz" in lower case, and a hundreds digit of one
    // gives "yüz" with no digit word before it.
    QTest::newRow("Oku 234") << u"Oku"_s << u"234"_s << u"İkiyüzOtuzDört"_s;
    QTest::newRow("Oku 100") << u"Oku"_s << u"100"_s << u"yüz"_s;
    // An all-zero group gives empty text, so zero groups inside a larger number add nothing, as in
    // 1000000 giving "BirMilyon".
    QTest::newRow("Oku 000") << u"Oku"_s << u"000"_s << QString();
    // Leading zeros in the group text are accepted: "019" is read as nineteen.
    QTest::newRow("Oku 019") << u"Oku"_s << u"019"_s << u"OnDokuz"_s;
    QTest::newRow("Oku 900") << u"Oku"_s << u"900"_s << u"Dokuzyüz"_s;
    // As with amounts, zero and negative numbers give ok() with empty text; groupsAndWholeNumbers
    // checks ok() on every Metne row.
    QTest::newRow("Metne 0") << u"Metne"_s << u"0"_s << QString();
    QTest::newRow("Metne -7") << u"Metne"_s << u"-7"_s << QString();
    // A thousands group of one gives lower-case "bin" alone; two thousand gives "İkibin".
    QTest::newRow("Metne 1200") << u"Metne"_s << u"1200"_s << u"binİkiyüz"_s;
    QTest::newRow("Metne 2000") << u"Metne"_s << u"2000"_s << u"İkibin"_s;
    QTest::newRow("Metne 1000000") << u"Metne"_s << u"1000000"_s << u"BirMilyon"_s;
    // 1001001 splits into groups 1, 001, 001: "BirMilyon", then "bin" for the thousand, then
    // "Bir".
    QTest::newRow("Metne 1001001") << u"Metne"_s << u"1001001"_s << u"BirMilyonbinBir"_s;
    QTest::newRow("Metne 5000000000") << u"Metne"_s << u"5000000000"_s << u"BeşMilyar"_s;
    QTest::newRow("Metne 2000000000000") << u"Metne"_s << u"2000000000000"_s << u"İkiTrilyon"_s;
}

void TestWords::groupsAndWholeNumbers()
{
    QFETCH(QString, function);
    QFETCH(QString, input);
    QFETCH(QString, words);
    if (function == u"Oku"_s) {
        // Oku returns its text directly; Metne_Cevir returns a result that must be checked with
        // ok() first.
        QCOMPARE(Oku(input), words);
    } else {
        const auto r = Metne_Cevir(input.toLongLong());
        QVERIFY(r.ok());
        QCOMPARE(r.value(), words);
    }
}

void TestWords::upperCase_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("upper");
    // Dotted i becomes İ and dotless ı becomes I, where a plain Unicode upper-casing such as
    // QString::toUpper would map i to I.
    QTest::newRow("turkish letters") << u"iıİIğüşöç"_s << u"İIİIĞÜŞÖÇ"_s;
    QTest::newRow("ascii") << u"abc xyz"_s << u"ABC XYZ"_s;
    // Letters outside the Turkish and ASCII sets, such as â and é, are left unchanged.
    QTest::newRow("others unchanged") << u"â 12 é"_s << u"â 12 é"_s;
    // The double space before TL survives, which is how the mixed-case words from Oku become the
    // all-capital invoice form.
    QTest::newRow("words") << u"İkiyüzOtuzDört  TL"_s << u"İKİYÜZOTUZDÖRT  TL"_s;
}

void TestWords::upperCase()
{
    QFETCH(QString, text);
    QFETCH(QString, upper);
    QCOMPARE(_bh_kh_(text), upper);
}

void TestWords::textForms_data()
{
    QTest::addColumn<QString>("form");
    // The value column is a double, so the 0.1 + 0.2 rows pass the binary sum as computed, not the
    // literal 0.3.
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // amountText always writes two decimals with a point, even under the Turkish default locale,
    // and no digit grouping.
    QTest::newRow("amount 1234.5") << u"amount"_s << 1234.5 << u"1234.50"_s;
    QTest::newRow("amount 0") << u"amount"_s << 0.0 << u"0.00"_s;
    // 2.675 and 1.005 are both stored slightly below their decimal text, yet are expected to round
    // up, so the rounding goes by the decimal form rather than the raw binary value.
    QTest::newRow("amount 2.675") << u"amount"_s << 2.675 << u"2.68"_s;
    QTest::newRow("amount 1.005") << u"amount"_s << 1.005 << u"1.01"_s;
    QTest::newRow("amount -2.675") << u"amount"_s << -2.675 << u"-2.68"_s;
    // A negative value that rounds to zero is written "0.00" with no minus sign.
    QTest::newRow("amount -0.001") << u"amount"_s << -0.001 << u"0.00"_s;
    QTest::newRow("amount 0.1+0.2") << u"amount"_s << (0.1 + 0.2) << u"0.30"_s;
    QTest::newRow("amount large") << u"amount"_s << 123456789012.345 << u"123456789012.35"_s;
    QTest::newRow("amount no grouping") << u"amount"_s << 1234567.891 << u"1234567.89"_s;
    // generalText drops trailing zeros and the point when nothing follows it.
    QTest::newRow("general 12.5") << u"general"_s << 12.5 << u"12.5"_s;
    QTest::newRow("general 3") << u"general"_s << 3.0 << u"3"_s;
    QTest::newRow("general 0.1") << u"general"_s << 0.1 << u"0.1"_s;
    QTest::newRow("general 0") << u"general"_s << 0.0 << u"0"_s;
    QTest::newRow("general 0.1+0.2") << u"general"_s << (0.1 + 0.2) << u"0.3"_s;
    // Fifteen significant digits are kept.
    QTest::newRow("general 15 digits") << u"general"_s << 123456789.123456 << u"123456789.123456"_s;
    // Small values are written out in full; a %g-style formatting would give "1e-07".
    QTest::newRow("general tiny, no exponent") << u"general"_s << 1e-7 << u"0.0000001"_s;
    QTest::newRow("general negative") << u"general"_s << -12.25 << u"-12.25"_s;
    QTest::newRow("rate 18") << u"rate"_s << 18.0 << u"18"_s;
    QTest::newRow("rate 0") << u"rate"_s << 0.0 << u"0"_s;
    QTest::newRow("rate 0.5") << u"rate"_s << 0.5 << u"0.5"_s;
    // quantityText writes whole numbers bare, pads fractions to at least two decimals (2.5 gives
    // "2.50") and keeps more when the value has them, up to the seven of 12.3456789.
    QTest::newRow("quantity 3") << u"quantity"_s << 3.0 << u"3"_s;
    QTest::newRow("quantity 1") << u"quantity"_s << 1.0 << u"1"_s;
    QTest::newRow("quantity 2.5") << u"quantity"_s << 2.5 << u"2.50"_s;
    QTest::newRow("quantity 1.5") << u"quantity"_s << 1.5 << u"1.50"_s;
    QTest::newRow("quantity 2.125") << u"quantity"_s << 2.125 << u"2.125"_s;
    QTest::newRow("quantity 18.345 litres") << u"quantity"_s << 18.345 << u"18.345"_s;
    QTest::newRow("quantity 0.0005") << u"quantity"_s << 0.0005 << u"0.0005"_s;
    QTest::newRow("quantity 12.3456789") << u"quantity"_s << 12.3456789 << u"12.3456789"_s;
    // The binary noise of 0.1 + 0.2 is dropped before padding, giving "0.30" rather than a long
    // tail of digits.
    QTest::newRow("quantity 0.1+0.2") << u"quantity"_s << (0.1 + 0.2) << u"0.30"_s;
}

void TestWords::textForms()
{
    QFETCH(QString, form);
    QFETCH(double, value);
    QFETCH(QString, text);
    // Any form other than the first three goes to quantityText.
    if (form == u"amount"_s)
        QCOMPARE(amountText(value), text);
    else if (form == u"general"_s)
        QCOMPARE(generalText(value), text);
    else if (form == u"rate"_s)
        QCOMPARE(rateText(value), text);
    else
        QCOMPARE(quantityText(value), text);
}

void TestWords::decimalArithmetic()
{
    // fromDouble(0.1) must give the decimal 0.1, not the binary expansion of the double, for the
    // sum to print as "0.3".
    const Decimal a = Decimal::fromDouble(0.1);
    const Decimal b = Decimal::fromDouble(0.2);
    QCOMPARE((a + b).toString(), u"0.3"_s);
    // Equality is by value, so trailing zeros do not matter: 0.3 equals 0.30.
    QVERIFY(a + b == *Decimal::fromString(u"0.30"));
    // toString drops trailing zeros; 44.35 × 5.123 is exactly 227.20505, so products keep all five
    // decimals.
    QCOMPARE((Decimal::fromDouble(1.15) * Decimal::fromDouble(3)).toString(), u"3.45"_s);
    QCOMPARE((Decimal::fromDouble(44.35) * Decimal::fromDouble(5.123)).toString(), u"227.20505"_s);
    // 10 − 10.01 is −0.01; toFixed(2) keeps the sign.
    QCOMPARE((Decimal::fromDouble(10) - Decimal::fromDouble(10.01)).toFixed(2), u"-0.01"_s);
    // Ten thousand additions of 0.01 in binary drift; in decimal they are exactly 100.
    Decimal sum;
    // The double accumulator exists only to show that binary summation drifts.
    double binary = 0;
    for (int i = 0; i < 10000; ++i) {
        sum += Decimal::fromDouble(0.01);
        binary += 0.01;
    }
    // This proves the drift really occurs, so the decimal result below is a meaningful contrast.
    QVERIFY(binary != 100.0);
    QCOMPARE(sum.toString(), u"100"_s);
    // scaledInteger(2) is the value times 100 as an integer: 11.1 gives 1110.
    QCOMPARE(Decimal::fromDouble(11.1).scaledInteger(2), qint64(1110));
    // integerPart truncates toward zero: −3.99 gives −3, not −4.
    QCOMPARE(Decimal::fromDouble(-3.99).integerPart(), qint64(-3));
    // Large values print in full with no exponent.
    QCOMPARE(Decimal::fromDouble(1e16).toString(), u"10000000000000000"_s);
    // NaN becomes zero.
    QCOMPARE(Decimal::fromDouble(std::numeric_limits<double>::quiet_NaN()).toString(), u"0"_s);
    QCOMPARE(Decimal::fromDouble(1.5).toDouble(), 1.5);
    QVERIFY(Decimal::fromDouble(2.5) < Decimal::fromDouble(2.51));
}

void TestWords::decimalParsing_data()
{
    QTest::addColumn<QString>("text");
    // An empty value column means fromString must fail.
    QTest::addColumn<QString>("value"); // empty: not a number
    QTest::newRow("integer") << u"1234"_s << u"1234"_s;
    QTest::newRow("decimals") << u"1234.560"_s << u"1234.56"_s;
    QTest::newRow("negative") << u"-0.5"_s << u"-0.5"_s;
    QTest::newRow("plus") << u"+7"_s << u"7"_s;
    // Blanks around the number and a leading point are accepted; a comma, a second point, letters,
    // a bare sign or an exponent are refused.
    QTest::newRow("spaces") << u" 12.5 "_s << u"12.5"_s;
    QTest::newRow("zero") << u"0.00"_s << u"0"_s;
    QTest::newRow("leading point") << u".5"_s << u"0.5"_s;
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("comma") << u"12,5"_s << QString();
    QTest::newRow("two points") << u"1.2.3"_s << QString();
    QTest::newRow("letters") << u"12a"_s << QString();
    QTest::newRow("sign only") << u"-"_s << QString();
    QTest::newRow("exponent") << u"1e5"_s << QString();
}

void TestWords::decimalParsing()
{
    QFETCH(QString, text);
    QFETCH(QString, value);
    // fromString returns an optional-like value: false when parsing fails, dereferenced with ->
    // when it succeeds.
    const auto d = Decimal::fromString(text);
    if (value.isEmpty()) {
        QVERIFY(!d);
    } else {
        QVERIFY(d);
        QCOMPARE(d->toString(), value);
    }
}

QObject *newWordsTest()
{
    // The object has no parent, so whoever calls newWordsTest owns it.
    return new TestWords;
}

#include "tst_words.moc"
