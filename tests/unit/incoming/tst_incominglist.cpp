// The incoming list built from the service's entries: widths, the display form, absent values and
// unreadable amounts.
#include "workflows/IncomingInvoices.h"
#include "workflows/IncomingList.h"
#include "workflows/ListValues.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using integrator::InvoiceInfoResult;

namespace {

// Builds one service entry with every field filled; only the invoice id varies, so all entries
// share one UUID.
InvoiceInfoResult entry(const QString &id)
{
    InvoiceInfoResult e;
    e.UUID = u"5B0E2B7C-6D0A-4E55-9C1F-0A1B2C3D4E5F"_s;
    e.InvoiceId = id;
    e.Invoicetypecode = u"SATIS"_s;
    e.Profileid = u"TICARIFATURA"_s;
    e.StatusDescription = u"Alındı"_s;
    e.StatusCode = 1300;
    e.Sendertaxid = u"1234567890"_s;
    e.Receivertaxid = u"9876543210"_s;
    e.ReceiverPostBoxName = u"urn:mail:defaultpk@ornek.com.tr"_s;
    e.SenderPostBoxName = u"urn:mail:defaultgb@tedarikci.com.tr"_s;
    e.Partyname = u"Çınar Yedek Parça A.Ş."_s;
    e.DocumentCurrency = u"TRY"_s;
    // Only the date part of Issuedate and the time part of Issuetime are expected in the display
    // form.
    e.Issuedate = QDateTime(QDate(2024, 3, 5), QTime(0, 0));
    e.Issuetime = QDateTime(QDate(1, 1, 1), QTime(9, 7, 0));
    // Amounts arrive as text and are expected to be read with a point as the decimal separator.
    e.Payableamount = u"1234.50"_s;
    e.TaxTotalAmount = u"205.75"_s;
    e.AllowanceTotalAmount = u"0"_s;
    e.ChargeTotalAmount = u"10.5"_s;
    return e;
}

} // namespace

class TestIncomingList : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void displayForm_data();
    void displayForm();
    void fieldsInOrder();
    void fillsEveryField();
    void widthsCut();
    void absentValues();
    void unreadableAmountBuildsNothing_data();
    void unreadableAmountBuildsNothing();
    void uidForm_data();
    void uidForm();
    void wholePdf_data();
    void wholePdf();
    void archivedXmlParse_data();
    void archivedXmlParse();
};

// Runs once before every slot, so the default locale set here holds for the whole class.
void TestIncomingList::initTestCase()
{
    // Amounts are read the same way on a workstation whose decimal separator is the point.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestIncomingList::displayForm_data()
{
    QTest::addColumn<QDateTime>("date");
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("text");
    // Day, month, hour and minute are zero-padded into dd.MM.yyyy HH:mm:ss.
    QTest::newRow("padded") << QDateTime(QDate(2024, 3, 5), QTime(0, 0))
                            << QDateTime(QDate(1, 1, 1), QTime(9, 7, 0)) << u"05.03.2024 09:07:00"_s;
    QTest::newRow("two digits") << QDateTime(QDate(2023, 12, 31), QTime(0, 0))
                                << QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59))
                                << u"31.12.2023 23:59:59"_s;
    // The date's own 14:00 is ignored; the time comes only from the time value.
    QTest::newRow("time from the time only")
        << QDateTime(QDate(2024, 1, 2), QTime(14, 0)) << QDateTime(QDate(2024, 1, 2), QTime(8, 30, 5))
        << u"02.01.2024 08:30:05"_s;
    // A null time leaves just the date, with no trailing time.
    QTest::newRow("no time") << QDateTime(QDate(2024, 3, 5), QTime(0, 0)) << QDateTime() << u"05.03.2024"_s;
    // Without a date the text is empty even though a time is given.
    QTest::newRow("no date") << QDateTime() << QDateTime(QDate(1, 1, 1), QTime(9, 7, 0)) << QString();
}

void TestIncomingList::displayForm()
{
    QFETCH(QDateTime, date);
    QFETCH(QDateTime, time);
    QFETCH(QString, text);
    QCOMPARE(listDateTime(date, time), text);
}

void TestIncomingList::fieldsInOrder()
{
    const MemTable t = makeHafizagelen();
    QStringList names;
    for (const FieldDef &f : t.fields())
        names.append(f.name + u':' + QString::number(f.width));
    // Width 0 falls on the fields read back with date(), integer() or real() elsewhere; the text
    // fields carry their maximum lengths.
    QCOMPARE(names, (QStringList{u"FATURA_TIPI:15"_s,
                                 u"TARIH:0"_s,
                                 u"SENARYO:15"_s,
                                 u"BELGENO:50"_s,
                                 u"E_ID:50"_s,
                                 u"STATUS:100"_s,
                                 u"Sendertaxid:11"_s,
                                 u"Receivertaxid:11"_s,
                                 u"StatusCode:0"_s,
                                 u"ReceiverPostBoxName:50"_s,
                                 u"SenderPostBoxName:50"_s,
                                 u"Issuedate:25"_s,
                                 u"Partyname:500"_s,
                                 u"DocumentCurrency:25"_s,
                                 u"TaxTotalAmount:0"_s,
                                 u"AllowanceTotalAmount:0"_s,
                                 u"Payableamount:0"_s,
                                 u"ChargeTotalAmount:0"_s,
                                 u"UID:50"_s,
                                 u"ALINMA_TARIHI:0"_s,
                                 u"CEVAP:20"_s,
                                 u"KALAN_GUN:0"_s}));
}

void TestIncomingList::fillsEveryField()
{
    InvoiceInfoResult second = entry(u"TED2024000000002"_s);
    second.Createdate = QDateTime(QDate(2024, 3, 7), QTime(8, 0));
    // fillHafizagelen returns a result that is either a table (ok(), value(), ->) or an error.
    auto filled = fillHafizagelen({entry(u"TED2024000000001"_s), second});
    QVERIFY(filled.ok());
    const MemTable &t = filled.value();
    QCOMPARE(t.rowCount(), 2);
    QCOMPARE(t.text(0, u"FATURA_TIPI"_s), u"SATIS"_s);
    // TARIH is not filled from the entry and stays null.
    QVERIFY(t.isNull(0, u"TARIH"_s));
    QCOMPARE(t.text(0, u"SENARYO"_s), u"TICARIFATURA"_s);
    QCOMPARE(t.text(0, u"BELGENO"_s), u"TED2024000000001"_s);
    // E_ID is filled with the same invoice id as BELGENO.
    QCOMPARE(t.text(0, u"E_ID"_s), u"TED2024000000001"_s);
    QCOMPARE(t.text(1, u"BELGENO"_s), u"TED2024000000002"_s); // the order received
    QCOMPARE(t.text(0, u"STATUS"_s), u"Alındı"_s);
    QCOMPARE(t.integer(0, u"StatusCode"_s), 1300);
    QCOMPARE(t.text(0, u"Sendertaxid"_s), u"1234567890"_s);
    QCOMPARE(t.text(0, u"Receivertaxid"_s), u"9876543210"_s);
    QCOMPARE(t.text(0, u"ReceiverPostBoxName"_s), u"urn:mail:defaultpk@ornek.com.tr"_s);
    QCOMPARE(t.text(0, u"SenderPostBoxName"_s), u"urn:mail:defaultgb@tedarikci.com.tr"_s);
    // Issuedate is stored as text in the listDateTime form tested above.
    QCOMPARE(t.text(0, u"Issuedate"_s), u"05.03.2024 09:07:00"_s);
    QCOMPARE(t.text(0, u"Partyname"_s), u"Çınar Yedek Parça A.Ş."_s);
    QCOMPARE(t.text(0, u"DocumentCurrency"_s), u"TRY"_s);
    // "1234.50" is read as the number 1234.5.
    QCOMPARE(t.real(0, u"Payableamount"_s), 1234.5);
    QCOMPARE(t.real(0, u"TaxTotalAmount"_s), 205.75);
    QCOMPARE(t.real(0, u"AllowanceTotalAmount"_s), 0.0);
    QCOMPARE(t.real(0, u"ChargeTotalAmount"_s), 10.5);
    QCOMPARE(t.text(0, u"UID"_s), u"5B0E2B7C-6D0A-4E55-9C1F-0A1B2C3D4E5F"_s);
    // Received: the list's creation date, the issue date where the list has none.
    QCOMPARE(t.date(0, u"ALINMA_TARIHI"_s), QDate(2024, 3, 5));
    QCOMPARE(t.date(1, u"ALINMA_TARIHI"_s), QDate(2024, 3, 7));
    // The answer is marked afterwards, against gelen_uid and the day.
    QVERIFY(t.isNull(0, u"CEVAP"_s) && t.isNull(0, u"KALAN_GUN"_s));
}

void TestIncomingList::widthsCut()
{
    // Values longer than their field are cut to its width: the 12-digit tax id to 11, the
    // 18-character type to 15 ("IHRACKAYITLI_SA"), 120 characters to 100 and 60 to 50.
    InvoiceInfoResult e = entry(u"X"_s);
    e.Sendertaxid = u"123456789012"_s;
    e.Invoicetypecode = u"IHRACKAYITLI_SATIS"_s;
    e.StatusDescription = QString(120, u'D');
    e.UUID = QString(60, u'A');
    auto filled = fillHafizagelen({e});
    QVERIFY(filled.ok());
    QCOMPARE(filled->text(0, u"Sendertaxid"_s), u"12345678901"_s);
    QCOMPARE(filled->text(0, u"FATURA_TIPI"_s), u"IHRACKAYITLI_SA"_s);
    QCOMPARE(filled->text(0, u"STATUS"_s).size(), 100);
    QCOMPARE(filled->text(0, u"UID"_s).size(), 50);
}

void TestIncomingList::absentValues()
{
    // Cleared or blank amounts and a missing time or date are absent values, not errors. Even "  "
    // reads as 0.0, unlike the unreadable texts below.
    InvoiceInfoResult noTime = entry(u"A1"_s);
    noTime.Issuetime = QDateTime();
    noTime.TaxTotalAmount.clear();
    noTime.Payableamount.clear();
    InvoiceInfoResult noDate = entry(u"A2"_s);
    noDate.Issuedate = QDateTime();
    noDate.AllowanceTotalAmount.clear();
    noDate.ChargeTotalAmount = u"  "_s;
    auto filled = fillHafizagelen({noTime, noDate, entry(u"A3"_s)});
    QVERIFY(filled.ok());
    QCOMPARE(filled->rowCount(), 3); // never stops half-way
    QCOMPARE(filled->text(0, u"Issuedate"_s), u"05.03.2024"_s);
    QCOMPARE(filled->real(0, u"TaxTotalAmount"_s), 0.0);
    QCOMPARE(filled->real(0, u"Payableamount"_s), 0.0);
    // With no issue date the Issuedate text is empty, and the other values are still filled.
    QCOMPARE(filled->text(1, u"Issuedate"_s), QString());
    QCOMPARE(filled->real(1, u"AllowanceTotalAmount"_s), 0.0);
    QCOMPARE(filled->real(1, u"ChargeTotalAmount"_s), 0.0);
    QCOMPARE(filled->real(2, u"Payableamount"_s), 1234.5);

    // An empty entry list is a success with no rows, not an error.
    auto none = fillHafizagelen({});
    QVERIFY(none.ok());
    QCOMPARE(none->rowCount(), 0);
}

// Each row puts one unreadable amount in one field. The thousands separator is refused even though
// the default locale set in initTestCase uses a comma for it.
void TestIncomingList::unreadableAmountBuildsNothing_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::newRow("thousands separator") << u"Payableamount"_s << u"1,234.50"_s;
    QTest::newRow("letters") << u"TaxTotalAmount"_s << u"yok"_s;
    QTest::newRow("two points") << u"ChargeTotalAmount"_s << u"1.2.3"_s;
}

void TestIncomingList::unreadableAmountBuildsNothing()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    InvoiceInfoResult bad = entry(u"BOZUK0000000002"_s);
    if (field == u"Payableamount"_s)
        bad.Payableamount = text;
    else if (field == u"TaxTotalAmount"_s)
        bad.TaxTotalAmount = text;
    else
        bad.ChargeTotalAmount = text;
    // The bad entry sits between two good ones; the whole fill must fail rather than return the
    // other rows.
    auto filled = fillHafizagelen({entry(u"IYI1"_s), bad, entry(u"IYI3"_s)});
    QVERIFY(!filled.ok());
    // The message must name the invoice id and the unreadable text so the entry can be found.
    QVERIFY2(filled.error().message.contains(u"BOZUK0000000002"_s), qPrintable(filled.error().message));
    QVERIFY(filled.error().message.contains(text));
}

void TestIncomingList::uidForm_data()
{
    // Only a plain UUID is accepted. Empty text, a quote, path characters and 51 characters (one
    // past the UID field's width of 50) are refused.
    QTest::addColumn<QString>("uid");
    QTest::addColumn<bool>("valid");
    QTest::newRow("uuid") << u"5b0e2b7c-6d0a-4e55-9c1f-0a1b2c3d4e5f"_s << true;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("quote") << u"5b0e'2b7c"_s << false;
    QTest::newRow("path") << u"../../etc/passwd"_s << false;
    QTest::newRow("too long") << QString(51, u'a') << false;
}

void TestIncomingList::uidForm()
{
    QFETCH(QString, uid);
    QFETCH(bool, valid);
    QCOMPARE(isValidUid(uid), valid);
}

void TestIncomingList::wholePdf_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("whole");
    // A whole PDF begins with %PDF- and ends with %%EOF; a trailing newline after it is still
    // expected to pass.
    QTest::newRow("whole") << QByteArray("%PDF-1.4\n1 0 obj\n<<>>\nendobj\ntrailer\n<<>>\n%%EOF\n") << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("cut") << QByteArray("%PDF-1.4\n1 0 obj\n<<>>\nendobj\ntrai") << false;
    // Ending in %%EOF is not enough without the PDF start, and a body cut short or empty fails
    // too.
    QTest::newRow("html error page") << QByteArray("<html><body>Hata</body></html>%%EOF") << false;
}

void TestIncomingList::wholePdf()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, whole);
    QCOMPARE(isWholePdf(bytes), whole);
}

void TestIncomingList::archivedXmlParse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("parses");
    // Non-ASCII bytes must parse when they are valid in the encoding the declaration names,
    // whether UTF-8 or ISO-8859-9.
    QTest::newRow("utf-8") << QByteArray(
                                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Invoice>\xC5\x9E</Invoice>")
                           << true;
    QTest::newRow("turkish code page") << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>"
                                                     "<Invoice>\xDE\xF0\xFD</Invoice>")
                                       << true;
    // Unclosed elements, non-XML content and an empty file must each report a problem.
    QTest::newRow("cut") << QByteArray("<?xml version=\"1.0\"?><Invoice><cbc:ID>") << false;
    QTest::newRow("pdf") << QByteArray("%PDF-1.4\n%%EOF\n") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestIncomingList::archivedXmlParse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, parses);
    // xmlParseProblem takes a file name, so the bytes are written to a temporary directory that is
    // removed when the test ends.
    QTemporaryDir dir;
    QFile f(dir.filePath(u"belge.xml"_s));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    const std::optional<QString> problem = xmlParseProblem(f.fileName());
    // No value means the file parsed; when there is a problem, it must carry a non-empty
    // description.
    QCOMPARE(!problem.has_value(), parses);
    if (problem)
        QVERIFY(!problem->isEmpty());
}

QTEST_GUILESS_MAIN(TestIncomingList)
#include "tst_incominglist.moc"
