// The builder against the real database: bound lookups, NULL columns, line order, the output folder,
// failures that must not leave a file, and a sample of the demo invoices through XSD and Schematron.
#include "Schematron.h"
#include "TestDatabase.h"
#include "data/Database.h"
#include "data/ParameterRecord.h"
#include "demo/DemoData.h"
#include "document/DocumentBuilder.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using efatura::test::TestDatabase;

namespace {

QString errorText(const Error &e)
{
    return e.fullText();
}

} // namespace

class TestDocumentDb : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void buildsFromBoundReference();
    void missingInvoiceIsAnError();
    void missingStyleSheetOrFolderParameter();
    void demoInvoicesPassXsdAndSchematron();

private:
    Status insertParameters(const QString &folder, const QString &sheet);
    Status insertInvoice(const QString &ref);

    TestDatabase m_db{u"document"_s};
    QTemporaryDir m_dir;
    QString m_sheet;
};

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

void TestDocumentDb::init()
{
    if (!Database::Baglanti().isOpen())
        QVERIFY(Database::connect(m_db.settings()).ok());
    QVERIFY(m_db.clear().ok());
}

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
    return {};
}

void TestDocumentDb::buildsFromBoundReference()
{
    const QString folder = m_dir.filePath(u"giden"_s) + u'/';
    QVERIFY(insertParameters(folder, m_sheet).ok());
    const QString ref = u"A'1; DROP TABLE x"_s;
    QVERIFY(insertInvoice(ref).ok());
    QVERIFY(insertInvoice(u"A'2"_s).ok());

    const auto rows = loadInvoiceRows(ref, Database::Baglanti());
    QVERIFY2(rows.ok(), qPrintable(rows.ok() ? QString() : errorText(rows.error())));
    QCOMPARE(rows->header.REFNO, ref);
    QCOMPARE(rows->header.SAAT, QTime(9, 7, 59));
    QCOMPARE(rows->header.TEVKIFATKDVTUTAR, 0.0);
    QCOMPARE(rows->header.F_KIMLIKNO, QString());
    QCOMPARE(rows->lines.size(), 2);
    QCOMPARE(rows->lines.at(0).STOKKODU, u"K1"_s);
    QCOMPARE(rows->lines.at(1).STOKKODU, u"K2"_s);
    QCOMPARE(rows->lines.at(0).ISK1, 0.0);
    QCOMPARE(rows->lines.at(0).DONUSUM_KODU, QString());

    const auto params = ParameterRecord::load(Database::Baglanti());
    QVERIFY(params.ok());
    BuildOptions options;
    options.uuid = u"0B6F7E12-3C4D-4E5F-8A9B-1C2D3E4F5A6B"_s;
    const auto built = efaturaolustur(ref, options, params.value(), Database::Baglanti());
    QVERIFY2(built.ok(), qPrintable(built.ok() ? QString() : errorText(built.error())));
    QCOMPARE(built->uuid, options.uuid);
    QCOMPARE(built->kind, DocumentKind::EFatura);
    QCOMPARE(built->fileName, u"1827364511_ABC2026000000009.xml"_s);
    QCOMPARE(built->path, m_dir.filePath(u"giden/1827364511_ABC2026000000009.xml"_s));
    QFile file(built->path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray xml = file.readAll();
    QCOMPARE(xml, built->xml);
    QVERIFY(xml.contains("<cbc:IssueTime>09:07:00</cbc:IssueTime>"));
    QVERIFY(xml.contains("<cbc:UUID>0B6F7E12-3C4D-4E5F-8A9B-1C2D3E4F5A6B</cbc:UUID>"));
    QVERIFY(xml.contains("<cbc:Description>K1</cbc:Description>")); // SERINO_KULLAN "FALSE": the item code
    QVERIFY(xml.indexOf("Kalem 1") < xml.indexOf("Kalem 2"));

    // The caller's decision wins over E_FATURA.
    options.kind = DocumentKind::EArsiv;
    const auto archive = efaturaolustur(ref, options, params.value(), Database::Baglanti());
    QVERIFY(archive.ok());
    QVERIFY(archive->xml.contains("<cbc:DocumentType>ELEKTRONIK</cbc:DocumentType>"));
}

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
    QVERIFY(!QDir(folder).exists() || QDir(folder).entryList(QDir::Files).isEmpty());
}

void TestDocumentDb::missingStyleSheetOrFolderParameter()
{
    QVERIFY(insertParameters(m_dir.filePath(u"giden2"_s), m_dir.filePath(u"sema/yok.xslt"_s)).ok());
    QVERIFY(insertInvoice(u"R1"_s).ok());
    auto params = ParameterRecord::load(Database::Baglanti());
    QVERIFY(params.ok());
    auto built = efaturaolustur(u"R1"_s, {}, params.value(), Database::Baglanti());
    QVERIFY(!built.ok());
    QCOMPARE(built.error().kind, ErrorKind::File);
    QVERIFY2(built.error().message.startsWith(u"Stil dosyası okunamadı"_s),
             qPrintable(built.error().message));
    QVERIFY(!QDir(m_dir.filePath(u"giden2"_s)).exists());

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
    // registered buyers (their scenario is not EARSIVFATURA) and GİB's own display style sheet.
    demo::Options options;
    options.count = 40;
    options.baseDate = QDate(2026, 3, 10);
    options.outputFolder = m_dir.filePath(u"demo"_s);
    options.xsltEfatura = options.xsltEarsiv = QStringLiteral(EFATURA_UBLTR_DIR "/xslt/general.xslt");
    const auto loaded = demo::load(Database::Baglanti(), options);
    QVERIFY2(loaded.ok(), qPrintable(loaded.ok() ? QString() : errorText(loaded.error())));
    const auto params = ParameterRecord::load(Database::Baglanti());
    QVERIFY(params.ok());

    QSqlQuery q(Database::Baglanti());
    QVERIFY(q.exec(u"SELECT REFNO, E_SENARYO FROM fatura_ust ORDER BY REFNO"_s));
    int built = 0;
    while (q.next()) {
        BuildOptions o;
        const bool archive = q.value(1).toString() == u"EARSIVFATURA"_s;
        o.kind = archive ? DocumentKind::EArsiv : DocumentKind::EFatura;
        o.outputFolder = m_dir.filePath(archive ? u"demo/earchive"_s : u"demo/efatura"_s);
        const auto doc = efaturaolustur(q.value(0).toString(), o, params.value(), Database::Baglanti());
        QVERIFY2(doc.ok(), qPrintable(q.value(0).toString() + u": "_s +
                                      (doc.ok() ? QString() : errorText(doc.error()))));
        ++built;
    }
    QCOMPARE(built, 40);

    if (!test::schematronAvailable())
        QSKIP("Saxon-HE and java are needed (scripts/setup installs them)");
    for (const QString &type : {u"efatura"_s, u"earchive"_s}) {
        const auto result = test::runSchematron(m_dir.filePath(u"demo/"_s + type), type);
        QVERIFY2(result.ok(), qPrintable(result.ok() ? QString() : errorText(result.error())));
        QVERIFY(!result->isEmpty());
        for (auto it = result->begin(); it != result->end(); ++it)
            QVERIFY2(it->isEmpty(), qPrintable(it.key() + u":\n"_s + it->join(u'\n')));
    }
}

QTEST_GUILESS_MAIN(TestDocumentDb)
#include "tst_documentdb.moc"
