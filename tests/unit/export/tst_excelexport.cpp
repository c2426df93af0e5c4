// The Excel export: journal lines from either list, and the workbook read back.
#include "XlsxReader.h"
#include "common/XlsxLibrary.h"
#include "workflows/ExcelExport.h"
#include "workflows/IncomingList.h"
#include "workflows/ListValues.h"
#include "workflows/SentInvoices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;

namespace {

// The sent list as its page keeps it (amount texts as the service sent them).
MemTable sentList()
{
    // makeHafizagidenfaturalar gives the sent list with no rows; emptyListGivesHeaderOnly exports
    // it as it is.
    return makeHafizagidenfaturalar();
}

// One invoice row to put into either list; the field names follow the list columns that listOf
// fills.
struct Listed {
    QString number;
    QString party;
    QString issuedate;
    QVariant payable; // a number for the incoming list, a text for the sent list
    double tax;
};

// Builds a list of the given kind from rows. Only the invoice-number column name differs between
// the two lists (BELGENO for incoming, InvoiceId for sent); the other columns share names.
MemTable listOf(ExportKind kind, const QList<Listed> &rows)
{
    MemTable t = kind == ExportKind::Incoming ? makeHafizagelen() : sentList();
    const QString number = kind == ExportKind::Incoming ? u"BELGENO"_s : u"InvoiceId"_s;
    for (const Listed &l : rows) {
        // append adds an empty row and returns its index, which the set calls then fill.
        const int r = t.append();
        t.set(r, number, l.number);
        t.set(r, u"Partyname"_s, l.party);
        t.set(r, u"Issuedate"_s, l.issuedate);
        // The payable value is stored exactly as given, so sent rows carry text in whatever form
        // the row names, including Turkish grouping or empty text.
        t.set(r, u"Payableamount"_s, l.payable);
        t.set(r, u"TaxTotalAmount"_s, l.tax);
    }
    return t;
}

// The header row expected in row 0 of every workbook, in column order; workbookReadBack's column
// indexes follow it (6 Borç, 7 Alacak, 8 Miktar, 11 Kur).
const QStringList kHeaders = {u"Fiş No"_s,       u"Fiş Tarihi"_s, u"Hesap Kodu"_s, u"Evrak No"_s,
                              u"Evrak Tarihi"_s, u"Açıklama"_s,   u"Borç"_s,       u"Alacak"_s,
                              u"Miktar"_s,       u"Belge Türü"_s, u"Döviz"_s,      u"Kur"_s};

} // namespace

// Each _data slot fills rows and the slot of the same name runs once per row; the later slots
// write real workbooks into temporary folders.
class TestExcelExport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void listDates_data();
    void listDates();
    void serviceDecimals_data();
    void serviceDecimals();
    void journalLines_data();
    void journalLines();
    void unreadableRowsAreNamed_data();
    void unreadableRowsAreNamed();
    void workbookReadBack();
    void emptyListGivesHeaderOnly();
    void reExportReplaces();
    void missingFolderIsCreated();
    void unwritableTargetKeepsOldWorkbook();
    void missingLibraryLeavesNothing_data();
    void missingLibraryLeavesNothing();
};

// With a US English default, dates like "03/05/2024" would read month first and "1,234.50" would
// read as English grouping, so rows below check that the code ignores the default locale.
void TestExcelExport::initTestCase()
{
    // A workstation whose own locale writes numbers and dates differently from the Turkish one.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestExcelExport::listDates_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");
    // Dates are day.month.year; any time after them is ignored.
    QTest::newRow("date and time") << u"05.03.2024 09:07:00"_s << QDate(2024, 3, 5);
    QTest::newRow("date alone") << u"31.12.2023"_s << QDate(2023, 12, 31);
    // Unpadded days, months and hours are accepted, as is ISO form.
    QTest::newRow("unpadded") << u"5.3.2024 9:07:00"_s << QDate(2024, 3, 5);
    QTest::newRow("iso") << u"2024-03-05"_s << QDate(2024, 3, 5);
    // Unreadable text gives an invalid QDate: empty, time only, a day that does not exist (2024
    // has 29 February but not 30), or slash form.
    QTest::newRow("empty") << QString() << QDate();
    QTest::newRow("time only") << u"09:07:00"_s << QDate();
    QTest::newRow("no such day") << u"30.02.2024 10:00:00"_s << QDate();
    QTest::newRow("month first") << u"03/05/2024"_s << QDate();
}

void TestExcelExport::listDates()
{
    QFETCH(QString, text);
    QFETCH(QDate, date);
    QCOMPARE(listDate(text), date);
}

void TestExcelExport::serviceDecimals_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<double>("value");
    // The service's XML decimal with a point is read; so is Turkish form with point grouping and a
    // decimal comma.
    QTest::newRow("xml decimal") << u"1234.50"_s << true << 1234.5;
    QTest::newRow("integer") << u"118"_s << true << 118.0;
    QTest::newRow("negative") << u"-18.00"_s << true << -18.0;
    QTest::newRow("blanks around") << u" 18.5 "_s << true << 18.5;
    QTest::newRow("turkish form") << u"1.234,50"_s << true << 1234.5;
    // A comma followed by a point is refused, so English grouping is not guessed.
    QTest::newRow("thousands with point") << u"1,234.50"_s << false << 0.0;
    QTest::newRow("empty") << QString() << false << 0.0;
    QTest::newRow("letters") << u"on sekiz"_s << false << 0.0;
    QTest::newRow("exponent") << u"1e3"_s << false << 0.0;
}

void TestExcelExport::serviceDecimals()
{
    QFETCH(QString, text);
    QFETCH(bool, readable);
    QFETCH(double, value);
    // An empty optional marks unreadable text; the value is compared only when one is present.
    const std::optional<double> v = serviceDecimal(text);
    QCOMPARE(v.has_value(), readable);
    if (readable)
        QCOMPARE(*v, value);
}

void TestExcelExport::journalLines_data()
{
    // The row names pair kind 1 with the incoming list and kind 2 with the sent list; the int is
    // cast to ExportKind.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QVariant>("payable");
    QTest::addColumn<double>("tax");
    QTest::addColumn<QList<double>>("debits");
    QTest::addColumn<QList<double>>("credits");
    // Each invoice gives three lines: net (payable minus tax), tax, total. Incoming puts net and
    // tax in debit and the total in credit; sent mirrors it. For 118 with 18 tax: 100 and 18 on
    // one side, 118 on the other.
    QTest::newRow("incoming 118/18") << 1 << QVariant(118.0) << 18.0 << QList<double>{100, 18, 0}
                                     << QList<double>{0, 0, 118};
    QTest::newRow("sent 118/18") << 2 << QVariant(u"118.00"_s) << 18.0 << QList<double>{0, 0, 118}
                                 << QList<double>{100, 18, 0};
    // 118.10 − 18.03 = 100.07; QCOMPARE on doubles uses a fuzzy comparison, so binary noise in the
    // subtraction does not fail it.
    QTest::newRow("incoming cents") << 1 << QVariant(118.10) << 18.03 << QList<double>{100.07, 18.03, 0}
                                    << QList<double>{0, 0, 118.10};
    // The Turkish text "1.180,00" is read as 1180, leaving a net of 1000.
    QTest::newRow("sent Turkish text")
        << 2 << QVariant(u"1.180,00"_s) << 180.0 << QList<double>{0, 0, 1180} << QList<double>{1000, 180, 0};
    // An empty amount with zero tax gives three zero lines, not an error, whereas unreadable text
    // such as "1,180.00" fails the export.
    QTest::newRow("sent without amount")
        << 2 << QVariant(QString()) << 0.0 << QList<double>{0, 0, 0} << QList<double>{0, 0, 0};
}

void TestExcelExport::journalLines()
{
    QFETCH(int, kind);
    QFETCH(QVariant, payable);
    QFETCH(double, tax);
    QFETCH(QList<double>, debits);
    QFETCH(QList<double>, credits);

    const auto k = ExportKind(kind);
    const MemTable list = listOf(
        k, {{u"ABC2024000000001"_s, u"Yılmaz Lojistik A.Ş."_s, u"05.03.2024 09:07:00"_s, payable, tax}});
    MemTable memexcel = makeMemexcel();
    // excelegonder fills memexcel from the list and reports through a Status.
    const Status done = excelegonder(k, list, memexcel);
    // fullText is read only when the export failed, since error() is asked for only then.
    QVERIFY2(done.ok(), qPrintable(done.ok() ? QString() : done.error().fullText()));
    QCOMPARE(memexcel.rowCount(), 3);
    for (int r = 0; r < 3; ++r) {
        QCOMPARE(memexcel.real(r, u"BORC"_s), debits.at(r));
        QCOMPARE(memexcel.real(r, u"ALACAK"_s), credits.at(r));
        // Both the fiş date and the document date come from the date part of Issuedate.
        QCOMPARE(memexcel.date(r, u"FIS_TARIH"_s), QDate(2024, 3, 5));
        QCOMPARE(memexcel.date(r, u"EVRAK_TARIH"_s), QDate(2024, 3, 5));
        QCOMPARE(memexcel.text(r, u"ACIKLAMA"_s), u"Yılmaz Lojistik A.Ş."_s);
        QCOMPARE(memexcel.text(r, u"EVRAKNO"_s), u"ABC2024000000001"_s);
        // Every line has document type "F", quantity 0 and rate 0; fiş number, account code and
        // currency are left empty.
        QCOMPARE(memexcel.text(r, u"BELGE_TURU"_s), u"F"_s);
        QCOMPARE(memexcel.integer(r, u"MIKTAR"_s), 0);
        QCOMPARE(memexcel.real(r, u"KUR"_s), 0.0);
        QVERIFY(memexcel.text(r, u"FISNO"_s).isEmpty());
        QVERIFY(memexcel.text(r, u"HESAP_KODU"_s).isEmpty());
        QVERIFY(memexcel.text(r, u"DOVIZ"_s).isEmpty());
    }
}

void TestExcelExport::unreadableRowsAreNamed_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("issuedate");
    QTest::addColumn<QVariant>("payable");
    QTest::addColumn<QString>("expected");
    QTest::newRow("incoming without date") << 1 << QString() << QVariant(118.0) << u"Tarihi okunamayan"_s;
    QTest::newRow("sent with a bad date")
        << 2 << u"2024/03/05"_s << QVariant(u"118.00"_s) << u"Tarihi okunamayan"_s;
    QTest::newRow("sent with a bad amount")
        << 2 << u"05.03.2024 09:07:00"_s << QVariant(u"1,180.00"_s) << u"Tutarı okunamayan"_s;
}

void TestExcelExport::unreadableRowsAreNamed()
{
    QFETCH(int, kind);
    QFETCH(QString, issuedate);
    QFETCH(QVariant, payable);
    QFETCH(QString, expected);
    const auto k = ExportKind(kind);
    // A good row in the shape of each list: a number for incoming, a text for sent.
    const QVariant good = k == ExportKind::Incoming ? QVariant(50.0) : QVariant(u"50.00"_s);
    // The unreadable row sits between two good ones, so the error must name BAD0002 and none of
    // the GOOD rows.
    const MemTable list = listOf(k, {{u"GOOD1"_s, u"A"_s, u"01.03.2024 10:00:00"_s, good, 0},
                                     {u"BAD0002"_s, u"B"_s, issuedate, payable, 18},
                                     {u"GOOD3"_s, u"C"_s, u"02.03.2024 10:00:00"_s, good, 0}});

    // The lines of an earlier export stay as they were: nothing half-built.
    MemTable memexcel = makeMemexcel();
    // Date text without a time is accepted here; one invoice gives three lines.
    QVERIFY(excelegonder(k, listOf(k, {{u"OLD"_s, u"X"_s, u"01.01.2024"_s, good, 0}}), memexcel).ok());
    QCOMPARE(memexcel.rowCount(), 3);

    const Status done = excelegonder(k, list, memexcel);
    QVERIFY(!done.ok());
    QVERIFY2(done.error().message.contains(expected), qPrintable(done.error().message));
    QVERIFY2(done.error().message.contains(u"BAD0002"_s), qPrintable(done.error().message));
    QVERIFY(!done.error().message.contains(u"GOOD"_s));
    // After the failed export memexcel still holds the earlier three lines, starting with OLD, and
    // nothing from the failing list.
    QCOMPARE(memexcel.rowCount(), 3);
    QCOMPARE(memexcel.text(0, u"EVRAKNO"_s), u"OLD"_s);
}

void TestExcelExport::workbookReadBack()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Two invoices give six lines, plus the header, seven sheet rows.
    const MemTable list =
        listOf(ExportKind::Incoming,
               {{u"GIB2024000000007"_s, u"Çağlar Oto Kiralama Ltd. Şti."_s, u"05.03.2024 09:07:00"_s,
                 QVariant(1234567.89), 205761.32},
                {u"GIB2024000000008"_s, u"Öz İnşaat"_s, u"29.02.2024 23:59:59"_s, QVariant(118.0), 18}});
    MemTable memexcel = makeMemexcel();
    QVERIFY(excelegonder(ExportKind::Incoming, list, memexcel).ok());
    // writeExcelWorkbook returns the path it wrote; the file is GelenFaturalar.xlsx for incoming
    // and GidenFaturalar.xlsx for sent.
    const auto written = writeExcelWorkbook(memexcel, dir.path(), ExportKind::Incoming);
    QVERIFY2(written.ok(), qPrintable(written.ok() ? QString() : written.error().fullText()));
    QCOMPARE(written.value(), dir.filePath(u"GelenFaturalar.xlsx"_s));
    // Only the workbook: no partial file left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"GelenFaturalar.xlsx"_s});

    // The sheet is read back from the written file; its name matches the workbook's base name.
    const auto sheet = test::XlsxSheet::read(written.value());
    QVERIFY2(sheet.ok(), qPrintable(sheet.ok() ? QString() : sheet.error().message));
    QCOMPARE(sheet->name, u"GelenFaturalar"_s);
    QCOMPARE(sheet->rowCount, 7);
    QCOMPARE(sheet->rowTexts(0, 12), kHeaders);

    // First invoice: net debit, tax debit, total credit.
    const double expected[3][2] = {{1028806.57, 0}, {205761.32, 0}, {0, 1234567.89}};
    // Rows 1–3 belong to the first invoice: net 1234567.89 − 205761.32 = 1028806.57 debit, tax
    // debit, total credit.
    for (int r = 1; r <= 3; ++r) {
        // has() false means no cell at all: empty fields are written as absent cells, not empty
        // text.
        QVERIFY(!sheet->has(r, 0)); // Fiş No
        QCOMPARE(sheet->date(r, 1), QDate(2024, 3, 5));
        QVERIFY(!sheet->has(r, 2)); // Hesap Kodu
        QCOMPARE(sheet->text(r, 3), u"GIB2024000000007"_s);
        QCOMPARE(sheet->date(r, 4), QDate(2024, 3, 5));
        QCOMPARE(sheet->text(r, 5), u"Çağlar Oto Kiralama Ltd. Şti."_s);
        // Borç, Alacak and Kur are numbers in the money format even when zero.
        for (int c : {6, 7, 11}) {
            QVERIFY(sheet->isNumber(r, c));
            QCOMPARE(sheet->cell(r, c).format, QString::fromLatin1(kExcelMoneyFormat));
        }
        QCOMPARE(sheet->number(r, 6), expected[r - 1][0]);
        QCOMPARE(sheet->number(r, 7), expected[r - 1][1]);
        // Miktar is written as the number 0; its format is not checked.
        QVERIFY(sheet->isNumber(r, 8));
        QCOMPARE(sheet->number(r, 8), 0.0);
        QCOMPARE(sheet->text(r, 9), u"F"_s);
        QVERIFY(!sheet->has(r, 10));
        QCOMPARE(sheet->number(r, 11), 0.0);
    }
    // Rows 4–6 hold the second invoice; 23:59:59 on 29 February 2024 still gives that day.
    QCOMPARE(sheet->date(4, 1), QDate(2024, 2, 29));
    // Its net of 100 is the row 4 debit and its total of 118 the row 6 credit.
    QCOMPARE(sheet->number(4, 6), 100.0);
    QCOMPARE(sheet->number(6, 7), 118.0);
    QCOMPARE(sheet->cell(4, 1).format, QString::fromLatin1(kExcelDateFormat));
}

void TestExcelExport::emptyListGivesHeaderOnly()
{
    QTemporaryDir dir;
    MemTable memexcel = makeMemexcel();
    // An empty list exports successfully with no lines, and the workbook still gets its header
    // row.
    QVERIFY(excelegonder(ExportKind::Sent, sentList(), memexcel).ok());
    QCOMPARE(memexcel.rowCount(), 0);
    const auto written = writeExcelWorkbook(memexcel, dir.path(), ExportKind::Sent);
    QVERIFY(written.ok());
    QCOMPARE(QFileInfo(written.value()).fileName(), u"GidenFaturalar.xlsx"_s);
    const auto sheet = test::XlsxSheet::read(written.value());
    QVERIFY(sheet.ok());
    QCOMPARE(sheet->rowCount, 1);
    QCOMPARE(sheet->rowTexts(0, 12), kHeaders);
}

void TestExcelExport::reExportReplaces()
{
    QTemporaryDir dir;
    MemTable memexcel = makeMemexcel();
    // Both calls reuse the same memexcel and folder; a failed QVERIFY inside the lambda returns
    // only from the lambda, but the failure is still recorded.
    const auto exportOne = [&](const QString &number) {
        const MemTable list = listOf(
            ExportKind::Sent, {{number, u"Firma"_s, u"01.03.2024 10:00:00"_s, QVariant(u"10.00"_s), 0}});
        QVERIFY(excelegonder(ExportKind::Sent, list, memexcel).ok());
        QVERIFY(writeExcelWorkbook(memexcel, dir.path(), ExportKind::Sent).ok());
    };
    exportOne(u"FIRST001"_s);
    exportOne(u"SECOND02"_s);
    const auto sheet = test::XlsxSheet::read(dir.filePath(u"GidenFaturalar.xlsx"_s));
    QVERIFY(sheet.ok());
    // The second export replaces the first in both memexcel and the file: three lines plus the
    // header, all SECOND02.
    QCOMPARE(sheet->rowCount, 4);
    for (int r = 1; r <= 3; ++r)
        QCOMPARE(sheet->text(r, 3), u"SECOND02"_s);
    // Hidden files are counted too, so a leftover temporary file would show up here.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

void TestExcelExport::missingFolderIsCreated()
{
    QTemporaryDir dir;
    // Two levels of folders that do not exist yet, one with a space in its name, are created on
    // writing.
    const QString folder = dir.filePath(u"muhasebe/mart 2024"_s);
    const auto written = writeExcelWorkbook(makeMemexcel(), folder, ExportKind::Incoming);
    QVERIFY(written.ok());
    QVERIFY(QFileInfo::exists(folder + u"/GelenFaturalar.xlsx"_s));

    // An empty folder path is refused with a message asking for a save path.
    const auto empty = writeExcelWorkbook(makeMemexcel(), QString(), ExportKind::Incoming);
    QVERIFY(!empty.ok());
    QCOMPARE(empty.error().message, u"Dosyanın Kayıt Edileceği Yolu Seçiniz"_s);
}

void TestExcelExport::unwritableTargetKeepsOldWorkbook()
{
    QTemporaryDir dir;
    // A folder standing where the workbook should go cannot be replaced; the error says so.
    QVERIFY(QDir(dir.path()).mkdir(u"GelenFaturalar.xlsx"_s));
    const auto blocked = writeExcelWorkbook(makeMemexcel(), dir.path(), ExportKind::Incoming);
    QVERIFY(!blocked.ok());
    // The error is of kind File and names the workbook.
    QCOMPARE(blocked.error().kind, ErrorKind::File);
    QVERIFY(blocked.error().message.contains(u"GelenFaturalar.xlsx"_s));

    // A folder that is a file.
    QFile plain(dir.filePath(u"dosya"_s));
    // A plain file given as the target folder must make the write fail.
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    const auto notAFolder = writeExcelWorkbook(makeMemexcel(), plain.fileName(), ExportKind::Incoming);
    QVERIFY(!notAFolder.ok());
}

void TestExcelExport::missingLibraryLeavesNothing_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("detail");
    // A path that cannot be loaded gives "yüklenemedi" with the path in the detail; a library that
    // loads but lacks workbook_new_opt gives "eksik ya da uyumsuz" with that name in the detail.
    QTest::newRow("no such file") << u"/nonexistent/libxlsxwriter.so.4"_s
                                  << u"Excel dosyası yazılamadı: libxlsxwriter.so.4 kitaplığı yüklenemedi."_s
                                  << u"/nonexistent/libxlsxwriter.so.4"_s;
    // A library that loads but is not libxlsxwriter: nothing of it is called.
    QTest::newRow("not libxlsxwriter")
        << u"libz.so.1"_s << u"Excel dosyası yazılamadı: libz.so.1 kitaplığı eksik ya da uyumsuz."_s
        << u"workbook_new_opt"_s;
}

void TestExcelExport::missingLibraryLeavesNothing()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    QFETCH(QString, detail);
    QTemporaryDir dir;
    MemTable memexcel = makeMemexcel();
    const MemTable list =
        listOf(ExportKind::Sent,
               {{u"ZEF2024000000001"_s, u"Firma"_s, u"01.03.2024 10:00:00"_s, QVariant(u"10.00"_s), 0}});
    QVERIFY(excelegonder(ExportKind::Sent, list, memexcel).ok());
    // xlsxLibrary() is shared process state. The reset comes right after the write and before any
    // check, so a failing QVERIFY, which returns at once, cannot leave the override for later
    // tests.
    xlsxLibrary().useFile(file);
    const auto written = writeExcelWorkbook(memexcel, dir.path(), ExportKind::Sent);
    xlsxLibrary().useFile({});
    QVERIFY(!written.ok());
    QVERIFY2(written.error().message.startsWith(message), qPrintable(written.error().fullText()));
    // Every library failure ends with the same hint to install the libxlsxwriter4 package.
    QVERIFY(written.error().message.endsWith(u"libxlsxwriter4 paketinin kurulu olduğunu kontrol ediniz."_s));
    QVERIFY2(written.error().detail.contains(detail), qPrintable(written.error().detail));
    // Not even a partial file may be left in the folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    // With the system's library again the same lines are written.
    QVERIFY(writeExcelWorkbook(memexcel, dir.path(), ExportKind::Sent).ok());
    const auto sheet = test::XlsxSheet::read(dir.filePath(u"GidenFaturalar.xlsx"_s));
    QVERIFY(sheet.ok());
    // With the library reset the same lines are written: lines plus one header row.
    QCOMPARE(sheet->rowCount, memexcel.rowCount() + 1);
}

// Supplies main() for this object alone without creating a GUI application.
QTEST_GUILESS_MAIN(TestExcelExport)
#include "tst_excelexport.moc"
