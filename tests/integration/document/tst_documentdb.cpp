// The builder against the real database: bound lookups, NULL columns, line order, the output folder,
// failures that must not leave a file, and a sample of the demo invoices through XSD and Schematron.
#include "Schematron.h"
#include "TestDatabase.h"
#include "TestPaths.h"
#include "data/Database.h"
#include "data/ParameterRecord.h"
#include "demo/DemoData.h"
#include "document/DocumentBuilder.h"
#include "document/RulesCheck.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using efatura::test::TestDatabase;

namespace {

// Shorthand for the error's full text in failure messages.
QString errorText(const Error &e)
{
    return e.fullText();
}

} // namespace

// Tests document building against the test database: loadInvoiceRows, efaturaolustur, the demo
// loader, and efatura-cli's build-document, amount-in-words and validate commands. init() empties
// the tables before each test, so every test inserts its own parameters and invoices.
class TestDocumentDb : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void buildsFromBoundReference();
    void missingInvoiceIsAnError();
    void missingStyleSheetOrFolderParameter();
    void demoInvoicesPassXsdAndSchematron();
    void commandLine_data();
    void commandLine();

private:
    Status insertParameters(const QString &folder, const QString &sheet);
    Status insertInvoice(const QString &ref);

    TestDatabase m_db{u"document"_s};
    QTemporaryDir m_dir;
    QString m_sheet;
};

// Skips without the database. Copies the small test style sheet to sema/stil.xslt in the temporary
// folder; insertParameters passes it for both style sheet columns.
void TestDocumentDb::initTestCase()
{
    if (!TestDatabase::available())
        QSKIP("needs the database that scripts/test starts");
    const Status created = m_db.create();
    QVERIFY2(created.ok(), qPrintable(created.ok() ? QString() : errorText(created.error())));
    m_sheet = m_dir.filePath(u"sema/stil.xslt"_s);
    QVERIFY(QDir().mkpath(m_dir.filePath(u"sema"_s)));
    QVERIFY(QFile::copy(QStringLiteral(EFATURA_SOURCE_DIR "/tests/data/document/stil.xslt"), m_sheet));
}

// Reconnects when the shared connection is closed, then empties the tables.
void TestDocumentDb::init()
{
    if (!Database::Baglanti().isOpen())
        QVERIFY(Database::connect(m_db.settings()).ok());
    QVERIFY(m_db.clear().ok());
}

// Inserts one parametreler row for a fixed seller. sheet is bound to both E_SEMA and
// E_FATURA_SEMA, and folder to E_FATURA_MUHURSUZ. The builder writes into E_FATURA_MUHURSUZ when
// BuildOptions names no folder, and fails with a Config error when it is empty. SERINO_KULLAN
// 'FALSE' makes the item code the line description.
Status TestDocumentDb::insertParameters(const QString &folder, const QString &sheet)
{
    return TestDatabase::exec(
        u"INSERT INTO parametreler "
        u"(E_FIRMA_ADI,E_ADRES,E_VERGI_N,E_VERGI_D,E_POSTA_KODU,E_ULKE,E_SEHIR,E_ILCE,"
        "E_SEMA,E_FATURA_SEMA,E_UBL_VERSIYON,E_UBL_OZEL,E_PARABIRIMI,E_FIRMAMAIL,E_FATURA_MUHURSUZ,IBAN,"
        "SERINO_KULLAN) VALUES ('Örnek Filo A.Ş.','Çayır Cad. "
        "No:5','4820197360','Kozyatağı','34752','Türkiye',"
        "'İstanbul','Ataşehir',:SEMA,:SEMA,'2.1','TR1.2','TRY','fatura@ornekfilo.com.tr',:KLASOR,"
        "'TR330006100519786457841326','FALSE')"_s,
        {{u":SEMA"_s, sheet}, {u":KLASOR"_s, folder}});
}

// Inserts header ABC2026000000009 for the buyer with VNO 1827364511, totals 300 + 60 VAT = 360,
// and two lines that add up to those totals. The first failing insert's Status is returned as it
// is.
Status TestDocumentDb::insertInvoice(const QString &ref)
{
    // Mostly NULL columns: they read as 0 and the empty text.
    if (const Status s = TestDatabase::exec(
            u"INSERT INTO fatura_ust (REFNO,FATURANO,FATURATARIH,SAAT,E_FATURA,HESAP_KODU,HESAP_ADI,ADRES,"
            "POSTAKODU,VDAIRE,VNO,F_IL,F_ILCE,F_ULKE,E_SENARYO,E_ODEME_KODU,E_BELGEDUZEN,E_FATURA_TIPI,"
            "ACIKLAMA,"
            "TOPLAMTUTAR,ISKTUTAR,KDVTUTAR,GENELTOPLAM) VALUES "
            "(:REF,'ABC2026000000009','2026-03-10','09:07:59','1',"
            "'120.01.001','Çağlayan Lojistik A.Ş.','Levent Mah.','34330','Beşiktaş','1827364511','İstanbul',"
            "'Beşiktaş','Türkiye','TICARIFATURA','42','false','SATIS','',300,0,60,360)"_s,
            {{u":REF"_s, ref}});
        !s)
        return s;
    // Line n costs n × 100 with VAT n × 20: 100 + 200 = 300 and 20 + 40 = 60, as in the header.
    for (int order : {2, 1}) // stored out of order: read back by KALEMSIRANO
        if (const Status s = TestDatabase::exec(
                u"INSERT INTO fatura_alt (REFNO,KALEMSIRANO,STOKKODU,STOKCINSI,MIKTAR,BIRIMFIYATIYTL,"
                "ISKBIRIMFIYATYTL,KDV,KDVTUTARIYTL,TOPLAMTUTARYTL,SATIRTOPLAMIYTL) VALUES "
                "(:REF,:N,:KOD,:CINS,1,"
                ":F,:F,20,:K,:F,:F)"_s,
                {{u":REF"_s, ref},
                 {u":N"_s, order},
                 {u":KOD"_s, u"K%1"_s.arg(order)},
                 {u":CINS"_s, u"Kalem %1"_s.arg(order)},
                 {u":F"_s, order * 100.0},
                 {u":K"_s, order * 20.0}});
            !s)
            return s;
    // An empty Status means success.
    return {};
}

// Loads and builds one invoice, then checks the loaded rows, the file name and folder, the written
// bytes, and the kind chosen by the caller.
void TestDocumentDb::buildsFromBoundReference()
{
    const QString folder = m_dir.filePath(u"giden"_s) + u'/';
    QVERIFY(insertParameters(folder, m_sheet).ok());
    // The key holds a quote and SQL text, so the row is found only when the reference is bound.
    // A'2 beside it shows the lookup returns only the requested invoice.
    const QString ref = u"A'1; DROP TABLE x"_s;
    QVERIFY(insertInvoice(ref).ok());
    QVERIFY(insertInvoice(u"A'2"_s).ok());

    const auto rows = loadInvoiceRows(ref, Database::Baglanti());
    QVERIFY2(rows.ok(), qPrintable(rows.ok() ? QString() : errorText(rows.error())));
    QCOMPARE(rows->header.REFNO, ref);
    // SAAT reads as a QTime. NULL numeric and text columns read as 0.0 and an empty string.
    QCOMPARE(rows->header.SAAT, QTime(9, 7, 59));
    QCOMPARE(rows->header.TEVKIFATKDVTUTAR, 0.0);
    QCOMPARE(rows->header.F_KIMLIKNO, QString());
    QCOMPARE(rows->lines.size(), 2);
    // The lines come back ordered by KALEMSIRANO, although they were inserted 2 then 1.
    QCOMPARE(rows->lines.at(0).STOKKODU, u"K1"_s);
    QCOMPARE(rows->lines.at(1).STOKKODU, u"K2"_s);
    QCOMPARE(rows->lines.at(0).ISK1, 0.0);
    QCOMPARE(rows->lines.at(0).DONUSUM_KODU, QString());

    const auto params = ParameterRecord::load(Database::Baglanti());
    QVERIFY(params.ok());
    BuildOptions options;
    // A fixed UUID lets the XML be searched for it.
    options.uuid = u"0B6F7E12-3C4D-4E5F-8A9B-1C2D3E4F5A6B"_s;
    const auto built = efaturaolustur(ref, options, params.value(), Database::Baglanti());
    QVERIFY2(built.ok(), qPrintable(built.ok() ? QString() : errorText(built.error())));
    QCOMPARE(built->uuid, options.uuid);
    QCOMPARE(built->kind, DocumentKind::EFatura);
    // The file name is VNO_FATURANO. The folder's trailing slash leaves no doubled separator in
    // path.
    QCOMPARE(built->fileName, u"1827364511_ABC2026000000009.xml"_s);
    QCOMPARE(built->path, m_dir.filePath(u"giden/1827364511_ABC2026000000009.xml"_s));
    QFile file(built->path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray xml = file.readAll();
    // The file on disk holds exactly the bytes returned in built->xml.
    QCOMPARE(xml, built->xml);
    // SAAT 09:07:59 comes out as 09:07:00: the seconds are dropped.
    QVERIFY(xml.contains("<cbc:IssueTime>09:07:00</cbc:IssueTime>"));
    QVERIFY(xml.contains("<cbc:UUID>0B6F7E12-3C4D-4E5F-8A9B-1C2D3E4F5A6B</cbc:UUID>"));
    QVERIFY(xml.contains("<cbc:Description>K1</cbc:Description>")); // SERINO_KULLAN "FALSE": the item code
    QVERIFY(xml.indexOf("Kalem 1") < xml.indexOf("Kalem 2"));

    // The caller's decision wins over E_FATURA, and the profile follows it. The buyer has no e-mail
    // address (F_EPOSTA NULL): the e-Arşiv document is handed over on paper.
    options.kind = DocumentKind::EArsiv;
    // Builds the same reference with kind EArsiv.
    const auto archive = efaturaolustur(ref, options, params.value(), Database::Baglanti());
    QVERIFY(archive.ok());
    QVERIFY(archive->xml.contains("<cbc:ProfileID>EARSIVFATURA</cbc:ProfileID>"));
    QVERIFY(archive->xml.contains("<cbc:DocumentType>KAGIT</cbc:DocumentType>"));
}

// No fatura_ust row exists for YOK-1.
void TestDocumentDb::missingInvoiceIsAnError()
{
    const QString folder = m_dir.filePath(u"bos"_s);
    QVERIFY(insertParameters(folder, m_sheet).ok());
    const auto params = ParameterRecord::load(Database::Baglanti());
    QVERIFY(params.ok());
    const auto built = efaturaolustur(u"YOK-1"_s, {}, params.value(), Database::Baglanti());
    QVERIFY(!built.ok());
    QCOMPARE(built.error().kind, ErrorKind::Input);
    QVERIFY(built.error().message.contains(u"YOK-1"_s));
    // The failure leaves the output folder absent or without files.
    QVERIFY(!QDir(folder).exists() || QDir(folder).entryList(QDir::Files).isEmpty());
}

void TestDocumentDb::missingStyleSheetOrFolderParameter()
{
    // The style sheet path points at a file that does not exist.
    QVERIFY(insertParameters(m_dir.filePath(u"giden2"_s), m_dir.filePath(u"sema/yok.xslt"_s)).ok());
    QVERIFY(insertInvoice(u"R1"_s).ok());
    auto params = ParameterRecord::load(Database::Baglanti());
    QVERIFY(params.ok());
    auto built = efaturaolustur(u"R1"_s, {}, params.value(), Database::Baglanti());
    QVERIFY(!built.ok());
    QCOMPARE(built.error().kind, ErrorKind::File);
    QVERIFY2(built.error().message.startsWith(u"Stil dosyası okunamadı"_s),
             qPrintable(built.error().message));
    // The style sheet failure comes before the output folder is created.
    QVERIFY(!QDir(m_dir.filePath(u"giden2"_s)).exists());

    // Now E_FATURA_SEMA points at a real sheet and the folder column is empty, so the next failure
    // is the Config error naming that column.
    QVERIFY(TestDatabase::exec(u"UPDATE parametreler SET E_FATURA_MUHURSUZ='', E_FATURA_SEMA=:S"_s,
                               {{u":S"_s, m_sheet}})
                .ok());
    params = ParameterRecord::load(Database::Baglanti());
    built = efaturaolustur(u"R1"_s, {}, params.value(), Database::Baglanti());
    QVERIFY(!built.ok());
    QCOMPARE(built.error().kind, ErrorKind::Config);
    QVERIFY2(built.error().message.contains(u"E_FATURA_MUHURSUZ"_s), qPrintable(built.error().message));
}

void TestDocumentDb::demoInvoicesPassXsdAndSchematron()
{
    // The demo generator's invoices, built as the sending run would: the listing's decision for
    // registered buyers (their scenario is not EARSIVFATURA). A small style sheet keeps Saxon quick.
    demo::Options options;
    // Loads 60 invoices from a fixed base date, with both style sheets set to the small test
    // sheet.
    options.count = 60;
    options.baseDate = QDate(2026, 3, 10);
    options.outputFolder = m_dir.filePath(u"demo"_s);
    options.xsltEfatura = options.xsltEarsiv = m_sheet;
    const auto loaded = demo::load(Database::Baglanti(), options);
    QVERIFY2(loaded.ok(), qPrintable(loaded.ok() ? QString() : errorText(loaded.error())));
    const auto params = ParameterRecord::load(Database::Baglanti());
    QVERIFY(params.ok());

    QSqlQuery q(Database::Baglanti());
    QVERIFY(q.exec(u"SELECT REFNO, E_SENARYO FROM fatura_ust ORDER BY REFNO"_s));
    int built = 0;
    while (q.next()) {
        BuildOptions o;
        // The kind follows each row's scenario. Each kind goes to its own folder, so the
        // Schematron pass below checks each folder with the rules for its kind.
        const bool archive = q.value(1).toString() == u"EARSIVFATURA"_s;
        o.kind = archive ? DocumentKind::EArsiv : DocumentKind::EFatura;
        o.outputFolder = m_dir.filePath(archive ? u"demo/earchive"_s : u"demo/efatura"_s);
        const auto doc = efaturaolustur(q.value(0).toString(), o, params.value(), Database::Baglanti());
        QVERIFY2(doc.ok(), qPrintable(q.value(0).toString() + u": "_s +
                                      (doc.ok() ? QString() : errorText(doc.error()))));
        ++built;
    }
    // Each of the 60 loaded invoices was built.
    QCOMPARE(built, 60);

    // Every shape of a firm's data is there.
    const auto one = [](const QString &sql) {
        QSqlQuery c(Database::Baglanti());
        return c.exec(sql) && c.next() ? c.value(0).toInt() : -1;
    };
    for (const QString &type : {u"SATIS"_s, u"IADE"_s, u"TEVKIFAT"_s, u"ISTISNA"_s})
        QVERIFY2(one(u"SELECT COUNT(*) FROM fatura_ust WHERE E_FATURA_TIPI='%1'"_s.arg(type)) > 0,
                 qPrintable(type));
    for (const int rate : {0, 1, 10, 20})
        QVERIFY2(one(u"SELECT COUNT(*) FROM fatura_alt WHERE KDV=%1"_s.arg(rate)) > 0,
                 qPrintable(QString::number(rate)));
    // At least three different code/percentage pairs of withholding.
    QVERIFY(one(u"SELECT COUNT(DISTINCT CONCAT(TEVKIFAT_KODU, '/', TEVKIFAT_YUZDE)) FROM fatura_alt "
                "WHERE TEVKIFAT_KODU <> ''"_s) >= 3);
    QVERIFY(
        one(u"SELECT COUNT(DISTINCT a.ISTISNA_KODU) FROM fatura_alt a JOIN fatura_ust u ON u.REFNO=a.REFNO "
            "WHERE u.E_FATURA_TIPI='ISTISNA'"_s) >= 2);
    // Withholding invoices mix withheld lines and lines without withholding.
    QVERIFY(one(u"SELECT COUNT(*) FROM fatura_alt a JOIN fatura_ust u ON u.REFNO=a.REFNO "
                "WHERE u.E_FATURA_TIPI='TEVKIFAT' AND (a.TEVKIFAT_KODU IS NULL OR a.TEVKIFAT_KODU='')"_s) >
            0);
    // Quantities with a third decimal: 1.234 gives 1234 against FLOOR(123.4) × 10 = 1230.
    QVERIFY(one(u"SELECT COUNT(*) FROM fatura_alt WHERE MIKTAR*1000 <> FLOOR(MIKTAR*100)*10"_s) > 0);
    // Unit prices with four decimals; discounts that are their rate of the line, to the kuruş.
    QVERIFY(one(u"SELECT COUNT(*) FROM fatura_alt WHERE ROUND(BIRIMFIYATIYTL*10000) % 100 <> 0"_s) > 0);
    QVERIFY(one(u"SELECT COUNT(*) FROM fatura_alt WHERE ISK1 > 0"_s) > 0);
    // Discount check, for example quantity 2 at 12.3456: ROUND(24.6912, 2) = 24.69, and at ISK1 10
    // that gives ROUND(2.469, 2) = 2.47. Any ISKONTOYTL off by more than 0.005 counts.
    QCOMPARE(one(u"SELECT COUNT(*) FROM fatura_alt WHERE ISK1 > 0 AND ABS(ISKONTOYTL - "
                 "ROUND(ROUND(MIKTAR*BIRIMFIYATIYTL, 2)*ISK1/100, 2)) > 0.005"_s),
             0);
    // Buyers with an identity number, both with and without an e-mail address.
    QVERIFY(one(u"SELECT COUNT(*) FROM fatura_ust WHERE F_KIMLIKNO <> '' AND F_EPOSTA <> ''"_s) > 0);
    QVERIFY(
        one(u"SELECT COUNT(*) FROM fatura_ust WHERE F_KIMLIKNO <> '' AND (F_EPOSTA = '' OR F_EPOSTA IS NULL)"_s) >
        0);
    // The largest invoice has exactly 500 lines.
    QCOMPARE(one(u"SELECT MAX(n) FROM (SELECT COUNT(*) n FROM fatura_alt GROUP BY REFNO) t"_s), 500);

    // The database and build checks above run even where Saxon is missing.
    if (!test::schematronAvailable())
        QSKIP("Saxon-HE and java are needed (scripts/setup installs them)");
    for (const QString &type : {u"efatura"_s, u"earchive"_s}) {
        // The result maps each file to its rule messages. It must not be empty, and every message
        // list must be.
        const auto result = test::runSchematron(m_dir.filePath(u"demo/"_s + type), type);
        QVERIFY2(result.ok(), qPrintable(result.ok() ? QString() : errorText(result.error())));
        QVERIFY(!result->isEmpty());
        for (auto it = result->begin(); it != result->end(); ++it)
            QVERIFY2(it->isEmpty(), qPrintable(it.key() + u":\n"_s + it->join(u'\n')));
    }
}

// Exit code 0 means success, 1 a failed document or check, and 2 a usage error or a file that
// cannot be opened.
void TestDocumentDb::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output"); // expected in stdout, or in stderr when the exit code is not 0

    const QString out = m_dir.filePath(u"cli"_s);
    QTest::newRow("build") << QStringList{u"build-document"_s, u"R1"_s,
                                          u"--out"_s,          out,
                                          u"--uuid"_s,         u"0B6F7E12-3C4D-4E5F-8A9B-1C2D3E4F5A6B"_s}
                           << 0 << out + u"/1827364511_ABC2026000000009.xml"_s;
    // Without --out the file goes to the E_FATURA_MUHURSUZ folder that commandLine() inserts,
    // m_dir/param.
    QTest::newRow("build into the parameters' folder")
        << QStringList{u"build-document"_s, u"R1"_s} << 0
        << m_dir.filePath(u"param/1827364511_ABC2026000000009.xml"_s);
    QTest::newRow("missing invoice") << QStringList{u"build-document"_s, u"YOK"_s, u"--out"_s, out} << 1
                                     << u"Fatura bulunamadı: YOK"_s;
    // A malformed --uuid is a usage error, exit code 2.
    QTest::newRow("bad uuid") << QStringList{u"build-document"_s, u"R1"_s, u"--uuid"_s, u"x"_s} << 2
                              << u"Geçersiz UUID"_s;
    // Accepts both a point and a comma as the decimal separator.
    QTest::newRow("words") << QStringList{u"amount-in-words"_s, u"11.10"_s} << 0 << u"ONBİR  TL ON  KR\n"_s;
    QTest::newRow("words with a comma")
        << QStringList{u"amount-in-words"_s, u"1234,56"_s} << 0 << u"BİNİKİYÜZOTUZDÖRT  TL ELLİALTI  KR\n"_s;
    // An amount of 10^15 is refused with exit code 1.
    QTest::newRow("words too large") << QStringList{u"amount-in-words"_s, u"1000000000000000"_s} << 1
                                     << u"büyük"_s;
    QTest::newRow("validate a good file")
        << QStringList{u"validate"_s, QStringLiteral(EFATURA_UBLTR_DIR "/examples/TicariFaturaOrnegi.xml")}
        << 0 << u"UBL-TR 1.2.1 şemasına uygun ve GİB kurallarına uygun"_s;
    QTest::newRow("validate an e-Arşiv file with the e-Arşiv rules")
        << QStringList{u"validate"_s, QStringLiteral(EFATURA_UBLTR_DIR "/examples/TEKNOLOJI_DESTEK.xml")} << 0
        << u"GİB kurallarına uygun"_s;
    // GİB's own older example: valid to the schema, but its quantity has no unit code.
    QTest::newRow("validate a file that breaks a rule")
        << QStringList{u"validate"_s, QStringLiteral(EFATURA_UBLTR_DIR "/examples/TicariFaturaOrnegi.xml"),
                       QStringLiteral(EFATURA_UBLTR_DIR "/examples/TEVKIFAT.xml")}
        << 1
        << u"TEVKIFAT.xml: GİB kurallarına uymuyor:\n    satır 1: cbc:InvoicedQuantity elemanı geçerli ve "
           u"boş değer "
           "içermeyen bir adet unitCode niteliğine sahip olmalıdır."_s;
    // commandLine() writes bozuk.xml with the issue date as 05.01.2009, which the schema rejects.
    QTest::newRow("validate an invalid file") << QStringList{u"validate"_s, m_dir.filePath(u"bozuk.xml"_s)}
                                              << 1 << u"(satır 17, cbc:IssueDate): geçersiz değer"_s;
    // GİB's rules outside its patterns: issue dates out of range, unit codes; every file on its own, also
    // after one the rules cannot read, and a file too large is refused before it is read.
    const QString ahead = QDate::currentDate().addDays(40).toString(Qt::ISODate);
    QTest::newRow("validate a date 40 days ahead")
        << QStringList{u"validate"_s, m_dir.filePath(u"ileri.xml"_s)} << 1
        << u"ileri.xml: GİB kurallarına uymuyor:\n    Geçersiz cbc:IssueDate değeri : '%1' cbc:IssueDate "
           u"alanı "
           "günün tarihinden ileri bir tarih olamaz"_s.arg(ahead);
    QTest::newRow("validate a date in 2004") << QStringList{u"validate"_s, m_dir.filePath(u"eski.xml"_s)} << 1
                                             << u"eski.xml: GİB kurallarına uymuyor:\n    Geçersiz "
                                                u"cbc:IssueDate değeri : '2004-06-01' cbc:IssueDate "
                                                "alanı 01.01.2005 tarihinden önce bir tarih olamaz"_s;
    // doctype.xml comes first and gets a DOCTYPE the rules cannot read. xyz.xml after it is still
    // checked and reported.
    QTest::newRow("validate a unit code after an unreadable file")
        << QStringList{u"validate"_s, m_dir.filePath(u"doctype.xml"_s), m_dir.filePath(u"xyz.xml"_s)} << 1
        << u"xyz.xml: GİB kurallarına uymuyor:\n    satır 1: Geçersiz unitCode niteliği : 'XYZ'"_s;
    // commandLine() sizes buyuk.xml to 60 MB, above the 50 MB limit.
    QTest::newRow("validate a file too large")
        << QStringList{u"validate"_s, m_dir.filePath(u"buyuk.xml"_s)} << 1 << u"Belge dosyası çok büyük"_s;
    // /dev/zero never ends, so the size limit refuses it.
    QTest::newRow("validate a device without end") << QStringList{u"validate"_s, u"/dev/zero"_s} << 1
                                                   << u"Belge dosyası çok büyük: /dev/zero (en fazla 50 MB"_s;
    // A file that cannot be opened exits with 2, as a usage error does.
    QTest::newRow("validate a missing file")
        << QStringList{u"validate"_s, m_dir.filePath(u"yok.xml"_s)} << 2 << u"Belge dosyası okunamadı"_s;
}

// Each row starts with a fresh database holding the parameters and invoice R1, and freshly written
// variant files. It runs efatura-cli with its own ini and compares the exit code and output. A
// successful build is then validated.
void TestDocumentDb::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    const QString cli = test::binaryPath(u"bin/efatura-cli"_s);
    if (!QFile::exists(cli))
        QSKIP("efatura-cli is not built");
    // Rows that expect a rules message need the rules checker.
    if (output.contains(u"GİB kural"_s) && !RulesChecker::unavailableReason().isEmpty())
        QSKIP("Saxon-HE and java are needed (scripts/setup installs them)");
    QVERIFY(insertParameters(m_dir.filePath(u"param"_s), m_sheet).ok());
    QVERIFY(insertInvoice(u"R1"_s).ok());

    QFile example(QStringLiteral(EFATURA_UBLTR_DIR "/examples/TicariFaturaOrnegi.xml"));
    QVERIFY(example.open(QIODevice::ReadOnly));
    QFile broken(m_dir.filePath(u"bozuk.xml"_s));
    QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QByteArray good = example.readAll();
    // bozuk.xml is the example with its issue date written as 05.01.2009.
    broken.write(QByteArray(good).replace("<cbc:IssueDate>2009-01-05<", "<cbc:IssueDate>05.01.2009<"));
    broken.close();
    const auto writeFile = [&](const QString &name, const QByteArray &bytes) {
        QFile f(m_dir.filePath(name));
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
    };
    const QByteArray later = QDate::currentDate().addDays(40).toString(Qt::ISODate).toLatin1();
    QVERIFY(writeFile(u"ileri.xml"_s, QByteArray(good).replace("<cbc:IssueDate>2009-01-05<",
                                                               "<cbc:IssueDate>" + later + "<")));
    QVERIFY(writeFile(u"eski.xml"_s,
                      QByteArray(good).replace("<cbc:IssueDate>2009-01-05<", "<cbc:IssueDate>2004-06-01<")));
    QVERIFY(writeFile(u"xyz.xml"_s, QByteArray(good).replace("unitCode=\"NIU\"", "unitCode=\"XYZ\"")));
    // A DOCTYPE before the root element makes the file unreadable to the rules.
    QVERIFY(
        writeFile(u"doctype.xml"_s, QByteArray(good).replace("<Invoice ", "<!DOCTYPE Invoice><Invoice ")));
    QFile big(m_dir.filePath(u"buyuk.xml"_s));
    // resize sets the length to 60 MB without writing any data.
    QVERIFY(big.open(QIODevice::WriteOnly | QIODevice::Truncate) && big.resize(60LL * 1024 * 1024));
    big.close();

    const Settings::Database db = m_db.settings();
    const QString ini = m_dir.filePath(u"efatura.ini"_s);
    QFile f(ini);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The ini holds only the database section. Reading the password from it is why the file is
    // made owner-only below.
    f.write(u"[database]\nhost=%1\nport=%2\nname=%3\nuser=%4\npassword=%5\n"_s.arg(db.host)
                .arg(db.port)
                .arg(db.name, db.user, db.password)
                .toUtf8());
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    QProcess p;
    // Puts --settings before the command and its arguments.
    p.start(cli, QStringList{u"--settings"_s, ini} + args);
    QVERIFY(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(p.exitCode(), exitCode);
    // The expected text is looked for in standard output on success and in standard error
    // otherwise.
    QVERIFY2((exitCode == 0 ? out : err).contains(output), qPrintable(out + err));
    // On success build-document prints the path of the file it wrote. That file must exist and
    // validate with exit code 0.
    if (args.first() == u"build-document"_s && exitCode == 0) {
        QVERIFY(QFile::exists(out.trimmed()));
        p.start(cli, {u"validate"_s, out.trimmed()});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
    }
}

// Uses a QCoreApplication without a GUI for the database and QProcess calls.
QTEST_GUILESS_MAIN(TestDocumentDb)
#include "tst_documentdb.moc"
