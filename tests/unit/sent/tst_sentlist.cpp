// The sent list built from the service's entries (fields, display forms, amounts whatever the locale),
// the request range, the row's document, the document folders and the cancel amount's wire form.
#include "workflows/SentInvoices.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using integrator::Direction;
using integrator::InvoiceInfoResult;

namespace {

// One fully set entry shared by most tests. ChargeTotalAmount (1028.75) differs on purpose from
// Payableamount (1234.50), so a test can tell which of the two a column reads. Issuetime's date is
// 1 January of year 1, and only its time of day is used: fillsEveryField expects 09:07:00 joined
// to Issuedate's day.
InvoiceInfoResult entry()
{
    InvoiceInfoResult e;
    e.UUID = u"6F1C2A4E-1111-4C3B-9D2E-0A1B2C3D4E5F"_s;
    e.InvoiceId = u"ZEF2024000000017"_s;
    e.StatusCode = 1300;
    e.StatusDescription = u"Başarıyla tamamlandı"_s;
    e.Invoicetypecode = u"SATIS"_s;
    e.Sendertaxid = u"1234567890"_s;
    e.Receivertaxid = u"9876543210"_s;
    e.Profileid = u"TICARIFATURA"_s;
    e.Payableamount = u"1234.50"_s;
    e.Partyname = u"Işıklı Gıda Sanayi ve Ticaret A.Ş."_s;
    e.ErrorCode = 0;
    e.ReceiverPostBoxName = u"urn:mail:defaultpk@isikli.com.tr"_s;
    e.SenderPostBoxName = u"urn:mail:defaultgb@ornekfilo.com.tr"_s;
    e.DocumentCurrency = u"TRY"_s;
    e.OrderReferenceNo = u"SIP-7"_s;
    e.SendingType = 2;
    e.PaymentMeans = 42;
    e.Issuedate = QDateTime(QDate(2024, 3, 5), QTime(0, 0));
    e.Issuetime = QDateTime(QDate(1, 1, 1), QTime(9, 7, 0));
    e.PaymentDueDate = QDateTime(QDate(2024, 4, 4), QTime(0, 0));
    e.Createdate = QDateTime(QDate(2024, 3, 5), QTime(9, 8, 3));
    e.Direction = Direction::Outgoing;
    e.ChargeTotalAmount = u"1028.75"_s;
    e.TaxTotalAmount = u"205.75"_s;
    e.AllowanceTotalAmount = u"0"_s;
    return e;
}

} // namespace

// Qt Test runs each private slot as a test, and each X_data slot supplies the rows for X. cleanup
// runs after every test function.
class TestSentList : public QObject {
    Q_OBJECT

private slots:
    void cleanup();
    void fieldsInOrder();
    void fillsEveryField();
    void absentValuesAndEmptyAnswer();
    void amounts_data();
    void amounts();
    void directionNames_data();
    void directionNames();
    void requestRange();
    void documentFromRow_data();
    void documentFromRow();
    void cancelAmountWireForm_data();
    void cancelAmountWireForm();
    void documentFolders();
    void documentFolderLevelsThatFail();
    void mailTextsNameTheInvoice();
};

void TestSentList::cleanup()
{
    // amounts and cancelAmountWireForm change the process-wide default locale. Resetting it to C
    // after every test keeps a Turkish or German default from reaching the tests that run after
    // them.
    QLocale::setDefault(QLocale::c());
}

// Checks the schema that makeHafizagidenfaturalar builds: 25 field names in a fixed order
// (Issuetime comes after Createdate here, not beside Issuedate as in the entry), their widths, and
// three field types. Payableamount is a Text field even though ChargeTotalAmount, TaxTotalAmount
// and AllowanceTotalAmount are Real.
void TestSentList::fieldsInOrder()
{
    const MemTable t = makeHafizagidenfaturalar();
    const QStringList expected{u"UUID"_s,
                               u"InvoiceId"_s,
                               u"StatusCode"_s,
                               u"StatusDescription"_s,
                               u"Invoicetypecode"_s,
                               u"Sendertaxid"_s,
                               u"Receivertaxid"_s,
                               u"Profileid"_s,
                               u"Payableamount"_s,
                               u"Partyname"_s,
                               u"ErrorCode"_s,
                               u"ReceiverPostBoxName"_s,
                               u"SenderPostBoxName"_s,
                               u"DocumentCurrency"_s,
                               u"OrderReferenceNo"_s,
                               u"SendingType"_s,
                               u"PaymentMeans"_s,
                               u"Issuedate"_s,
                               u"PaymentDueDate"_s,
                               u"Createdate"_s,
                               u"Issuetime"_s,
                               u"Direction"_s,
                               u"ChargeTotalAmount"_s,
                               u"TaxTotalAmount"_s,
                               u"AllowanceTotalAmount"_s};
    QStringList names;
    for (const FieldDef &f : t.fields())
        names << f.name;
    QCOMPARE(names, expected);
    // The widths line up one-to-one with the expected names and must have fieldCount entries,
    // because the loop below indexes both lists by the same i. A width of 0 appears only on the
    // Integer and Real fields.
    const QList<int> widths{50, 30, 0, 500, 50, 25, 30, 30, 20, 500, 0, 61, 50,
                            15, 50, 0, 0,   30, 30, 30, 30, 30, 0,   0, 0};
    for (int i = 0; i < t.fieldCount(); ++i)
        QCOMPARE(t.fields().at(i).width, widths.at(i));
    QCOMPARE(t.fields().at(t.fieldIndex(u"StatusCode"_s)).type, FieldType::Integer);
    QCOMPARE(t.fields().at(t.fieldIndex(u"Payableamount"_s)).type, FieldType::Text);
    QCOMPARE(t.fields().at(t.fieldIndex(u"TaxTotalAmount"_s)).type, FieldType::Real);
}

void TestSentList::fillsEveryField()
{
    // Fills a table from the single entry and reads back every column. Integer fields are read
    // with integer(), Real fields with real(), and everything else as text.
    auto filled = fillHafizagidenfaturalar({entry()});
    QVERIFY(filled.ok());
    const MemTable &t = filled.value();
    QCOMPARE(t.rowCount(), 1);
    QCOMPARE(t.text(0, u"UUID"_s), u"6F1C2A4E-1111-4C3B-9D2E-0A1B2C3D4E5F"_s);
    QCOMPARE(t.text(0, u"InvoiceId"_s), u"ZEF2024000000017"_s);
    QCOMPARE(t.integer(0, u"StatusCode"_s), 1300);
    QCOMPARE(t.text(0, u"StatusDescription"_s), u"Başarıyla tamamlandı"_s);
    QCOMPARE(t.text(0, u"Invoicetypecode"_s), u"SATIS"_s);
    QCOMPARE(t.text(0, u"Receivertaxid"_s), u"9876543210"_s);
    QCOMPARE(t.text(0, u"Profileid"_s), u"TICARIFATURA"_s);
    QCOMPARE(t.text(0, u"Payableamount"_s), u"1234.50"_s); // the service's text, as it came
    QCOMPARE(t.text(0, u"Partyname"_s), u"Işıklı Gıda Sanayi ve Ticaret A.Ş."_s);
    QCOMPARE(t.text(0, u"ReceiverPostBoxName"_s), u"urn:mail:defaultpk@isikli.com.tr"_s);
    QCOMPARE(t.text(0, u"SenderPostBoxName"_s), u"urn:mail:defaultgb@ornekfilo.com.tr"_s);
    QCOMPARE(t.text(0, u"DocumentCurrency"_s), u"TRY"_s);
    QCOMPARE(t.text(0, u"OrderReferenceNo"_s), u"SIP-7"_s);
    QCOMPARE(t.integer(0, u"SendingType"_s), 2);
    QCOMPARE(t.integer(0, u"PaymentMeans"_s), 42);
    // Issuedate shows as dd.MM.yyyy HH:mm:ss. The day 05.03.2024 comes from Issuedate and 09:07:00
    // from Issuetime. Createdate keeps its own full time, 09:08:03.
    QCOMPARE(t.text(0, u"Issuedate"_s), u"05.03.2024 09:07:00"_s);
    QCOMPARE(t.text(0, u"PaymentDueDate"_s), u"04.04.2024 00:00:00"_s);
    QCOMPARE(t.text(0, u"Createdate"_s), u"05.03.2024 09:08:03"_s);
    // Direction is stored as the enum's name rather than its number; directionNames covers every
    // value.
    QCOMPARE(t.text(0, u"Direction"_s), u"Outgoing"_s);
    // "Fatura Tutarı" reads the payable amount, not the charges the entry reports.
    QCOMPARE(t.real(0, u"ChargeTotalAmount"_s), 1234.5);
    // TaxTotalAmount arrives as the text "205.75" and is stored parsed into the Real field.
    QCOMPARE(t.real(0, u"TaxTotalAmount"_s), 205.75);
    QCOMPARE(t.real(0, u"AllowanceTotalAmount"_s), 0.0);
    // Not filled from the answer.
    QVERIFY(t.text(0, u"Sendertaxid"_s).isEmpty());
    QVERIFY(t.text(0, u"Issuetime"_s).isEmpty());
}

// A null QDateTime becomes empty text, and an empty amount becomes 0.0 instead of a parse error,
// unlike "12a" in amounts. With Issuetime null, Issuedate falls back to the date alone.
void TestSentList::absentValuesAndEmptyAnswer()
{
    InvoiceInfoResult e = entry();
    e.PaymentDueDate = QDateTime();
    e.Createdate = QDateTime();
    e.Issuetime = QDateTime();
    e.Payableamount.clear();
    e.TaxTotalAmount.clear();
    e.AllowanceTotalAmount.clear();
    auto filled = fillHafizagidenfaturalar({e, entry()});
    QVERIFY(filled.ok());
    const MemTable &t = filled.value();
    QCOMPARE(t.rowCount(), 2);
    QVERIFY(t.text(0, u"PaymentDueDate"_s).isEmpty());
    QVERIFY(t.text(0, u"Createdate"_s).isEmpty());
    // No valid Issuetime, so no time part is appended to the day.
    QCOMPARE(t.text(0, u"Issuedate"_s), u"05.03.2024"_s);
    QCOMPARE(t.real(0, u"ChargeTotalAmount"_s), 0.0);
    QCOMPARE(t.real(0, u"TaxTotalAmount"_s), 0.0);
    QCOMPARE(t.real(0, u"AllowanceTotalAmount"_s), 0.0);
    // The second, untouched entry keeps its values and its position after the first.
    QCOMPARE(t.real(1, u"TaxTotalAmount"_s), 205.75); // order kept

    // An empty answer still succeeds and yields a table with all 25 fields and no rows.
    auto empty = fillHafizagidenfaturalar({});
    QVERIFY(empty.ok());
    QCOMPARE(empty->rowCount(), 0);
    QCOMPARE(empty->fieldCount(), 25);
}

// Every amount text is tried under three default locales. tr_TR and de_DE use a comma as the
// decimal separator, so "1234.50" succeeding under them shows that the fill reads a point
// regardless of the locale. Surrounding blanks are accepted. Letters, a second point and an
// exponent are refused.
void TestSentList::amounts_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    for (const QString &locale : {u"tr_TR"_s, u"en_US"_s, u"de_DE"_s}) {
        // Each row is named "<locale> <case>", for example "de_DE blanks", which keeps the names
        // unique across the three loop passes.
        const auto row = [&](const char *name) -> QTestData & {
            return QTest::addRow("%s %s", qPrintable(locale), name);
        };
        row("point") << locale << u"1234.50"_s << true << 1234.5;
        row("integer") << locale << u"18"_s << true << 18.0;
        row("negative") << locale << u"-0.75"_s << true << -0.75;
        row("many decimals") << locale << u"0.125"_s << true << 0.125;
        row("blanks") << locale << u" 42.10 "_s << true << 42.1;
        row("letters") << locale << u"12a"_s << false << 0.0;
        row("two points") << locale << u"1.2.3"_s << false << 0.0;
        row("exponent") << locale << u"1e5"_s << false << 0.0;
    }
}

// The amount under test goes into the second entry after a good one, so a failure must reject the
// whole fill rather than drop the bad row. Both entries share the same InvoiceId, so the message
// check on the id does not tell the two rows apart. The message must also name the field and state
// that the list was left unchanged.
void TestSentList::amounts()
{
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, value);
    QLocale::setDefault(QLocale(locale));
    InvoiceInfoResult e = entry();
    e.TaxTotalAmount = text;
    auto filled = fillHafizagidenfaturalar({entry(), e});
    QCOMPARE(filled.ok(), ok);
    if (ok) {
        QCOMPARE(filled->real(1, u"TaxTotalAmount"_s), value);
    } else {
        QVERIFY(filled.error().message.contains(u"ZEF2024000000017"_s));
        QVERIFY(filled.error().message.contains(u"TaxTotalAmount"_s));
        QVERIFY(filled.error().message.contains(u"Liste değiştirilmedi"_s));
    }
}

// Values 0 to 5 map to their enum names. Values 6 and 15 lie outside the named range and give
// empty text, and the fill still succeeds.
void TestSentList::directionNames_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << u"Incoming"_s;
    QTest::newRow("1") << 1 << u"Outgoing"_s;
    QTest::newRow("2") << 2 << u"AllDirection"_s;
    QTest::newRow("3") << 3 << u"EArchive"_s;
    QTest::newRow("4") << 4 << u"EDefter"_s;
    QTest::newRow("5") << 5 << u"ETicket"_s;
    QTest::newRow("6") << 6 << QString();
    QTest::newRow("15") << 15 << QString();
}

void TestSentList::directionNames()
{
    QFETCH(int, value);
    QFETCH(QString, name);
    InvoiceInfoResult e = entry();
    e.Direction = Direction(value);
    auto filled = fillHafizagidenfaturalar({e});
    QVERIFY(filled.ok());
    QCOMPARE(filled->text(0, u"Direction"_s), name);
}

void TestSentList::requestRange()
{
    // The start of the request range is midnight of the first day, and the end is 23:59:59 of the
    // last day, so both end days are covered in full.
    QCOMPARE(sentRangeStart(QDate(2024, 3, 1)), QDateTime(QDate(2024, 3, 1), QTime(0, 0, 0)));
    QCOMPARE(sentRangeEnd(QDate(2024, 3, 31)), QDateTime(QDate(2024, 3, 31), QTime(23, 59, 59)));
}

// Only the exact text "EARSIVFATURA" marks an e-Arşiv document. The comparison is case-sensitive
// and does not trim blanks, and an empty profile counts as not e-Arşiv.
void TestSentList::documentFromRow_data()
{
    QTest::addColumn<QString>("profile");
    QTest::addColumn<bool>("earsiv");
    QTest::newRow("EARSIVFATURA") << u"EARSIVFATURA"_s << true;
    QTest::newRow("lower case") << u"earsivfatura"_s << false;
    QTest::newRow("blank after") << u"EARSIVFATURA "_s << false;
    QTest::newRow("TICARIFATURA") << u"TICARIFATURA"_s << false;
    QTest::newRow("empty") << QString() << false;
}

void TestSentList::documentFromRow()
{
    QFETCH(QString, profile);
    QFETCH(bool, earsiv);
    InvoiceInfoResult e = entry();
    e.Profileid = profile;
    auto filled = fillHafizagidenfaturalar({e});
    QVERIFY(filled.ok());
    // The document is read back from table row 0, not from the entry. ChargeTotalAmount is
    // therefore 1234.5, the payable amount the table stored, not the entry's 1028.75.
    const SentDocument d = SentDocument::fromRow(filled.value(), 0);
    QCOMPARE(d.isEArsiv(), earsiv);
    QCOMPARE(d.UUID, e.UUID);
    QCOMPARE(d.InvoiceId, e.InvoiceId);
    QCOMPARE(d.Partyname, e.Partyname);
    QCOMPARE(d.SenderPostBoxName, e.SenderPostBoxName);
    QCOMPARE(d.ChargeTotalAmount, 1234.5);
    QCOMPARE(d.TaxTotalAmount, 205.75);
}

// The wire form always has exactly two decimals, a point as separator and no digit grouping. For
// example, 1234567.891 rounds to "1234567.89" and 18 becomes "18.00".
void TestSentList::cancelAmountWireForm_data()
{
    QTest::addColumn<double>("amount");
    QTest::addColumn<QString>("text");
    QTest::newRow("decimals") << 205.75 << u"205.75"_s;
    QTest::newRow("one decimal") << 1234.5 << u"1234.50"_s;
    QTest::newRow("integer") << 18.0 << u"18.00"_s;
    QTest::newRow("zero") << 0.0 << u"0.00"_s;
    QTest::newRow("large, no grouping") << 1234567.891 << u"1234567.89"_s;
}

void TestSentList::cancelAmountWireForm()
{
    QFETCH(double, amount);
    QFETCH(QString, text);
    // The workstation's comma must never reach the service.
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    QCOMPARE(cancelAmountText(amount), text);
}

// The folder is laid out as root / EFATURA or EARSIV (chosen by the flag) / ZELMAR / GIDEN / kind.
// A root given with a trailing slash yields the same path without a doubled separator.
void TestSentList::documentFolders()
{
    QTemporaryDir dir;
    const DocumentFolder efatura = ensureDocumentFolder(dir.path(), false, u"HTML"_s);
    QVERIFY(efatura.failures.isEmpty());
    QCOMPARE(efatura.path, dir.filePath(u"EFATURA/ZELMAR/GIDEN/HTML"_s));
    QVERIFY(QFileInfo(efatura.path).isDir());
    // The trailing slash on the root is the case under test here; the expected path matches the
    // one built without it.
    const DocumentFolder earsiv = ensureDocumentFolder(dir.path() + u"/"_s, true, u"PDF"_s);
    QVERIFY(earsiv.failures.isEmpty());
    QCOMPARE(earsiv.path, dir.filePath(u"EARSIV/ZELMAR/GIDEN/PDF"_s));
    QVERIFY(QFileInfo(earsiv.path).isDir());
    // Existing levels are fine.
    QVERIFY(ensureDocumentFolder(dir.path(), false, u"HTML"_s).failures.isEmpty());
}

// A plain file named ZELMAR stands where that folder level belongs. The EARSIV level already
// exists, so it gets no message. ZELMAR and every level below it each add their own failure in
// order, and the returned path is still the full path, which is not a directory.
void TestSentList::documentFolderLevelsThatFail()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(u"EARSIV"_s));
    QFile blocker(dir.filePath(u"EARSIV/ZELMAR"_s)); // a file where a folder belongs
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const DocumentFolder folder = ensureDocumentFolder(dir.path(), true, u"PDF"_s);
    QCOMPARE(folder.failures,
             (QStringList{u"ZELMAR Klasörü Oluşturulamadı."_s, u"GIDEN Klasörü Oluşturulamadı."_s,
                          u"PDF Klasörü Oluşturulamadı."_s}));
    QVERIFY(!QFileInfo(folder.path).isDir());
}

// The subject is "<InvoiceId> numaralı e-Faturanız - <firm>". The body greets Partyname, or
// "Yetkili" when Partyname is empty, names the invoice and its UUID, and ends with the firm name
// and a newline.
void TestSentList::mailTextsNameTheInvoice()
{
    SentDocument d;
    d.UUID = u"6F1C2A4E-1111-4C3B-9D2E-0A1B2C3D4E5F"_s;
    d.InvoiceId = u"ZEF2024000000017"_s;
    d.Partyname = u"Işıklı Gıda"_s;
    const QString firm = u"Örnek Filo Kiralama A.Ş."_s;
    QCOMPARE(invoiceMailSubject(d, firm),
             u"ZEF2024000000017 numaralı e-Faturanız - Örnek Filo Kiralama A.Ş."_s);
    const QString body = invoiceMailBody(d, firm);
    QVERIFY(body.startsWith(u"Sayın Işıklı Gıda,"_s));
    QVERIFY(body.contains(u"ZEF2024000000017 numaralı e-Faturanız"_s));
    QVERIFY(body.contains(d.UUID));
    QVERIFY(body.endsWith(firm + u"\n"_s));
    d.Partyname.clear();
    QVERIFY(invoiceMailBody(d, firm).startsWith(u"Sayın Yetkili,"_s));
}

QTEST_GUILESS_MAIN(TestSentList)
#include "tst_sentlist.moc"
