// The builder: golden documents from fixed rows (compared byte for byte, checked with the XSD and GİB's
// Schematron), the rules of the header, parties and lines, and the file output.
#include "DocumentTests.h"
#include "Schematron.h"
#include "TestPaths.h"
#include "common/Clock.h"
#include "common/TurkishFormat.h"
#include "document/DocumentBuilder.h"
#include "document/TaxGroups.h"
#include "document/UblValidator.h"
#include "document/UblWriter.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;

namespace {

// Reads a whole file, or returns an empty array when it cannot be opened. Callers take empty to
// mean missing: goldenFiles reports a missing golden file that way, and readJson then yields an
// empty object.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A missing file, bad JSON or a top-level array all give an empty object. A case then loads with
// every text column empty and every number 0.
QJsonObject readJson(const QString &path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

// Every case JSON, golden XML file, parameters.json and stil.xslt is read from this one folder.
QString caseDir()
{
    return test::dataPath(u"document"_s);
}

// The base values come from parameters.json and the case's own "parameters" object is applied over
// them, so a key in both takes the case's value. For example, a case holding E_PARABIRIMI "USD"
// overrides whatever the base file says. Tests that need a single change call set() on the result
// instead.
ParameterRecord parameters(const QJsonObject &overrides = {})
{
    ParameterRecord p;
    const QJsonObject base = readJson(caseDir() + u"/parameters.json"_s);
    for (auto it = base.begin(); it != base.end(); ++it)
        p.set(it.key(), it.value().toVariant());
    for (auto it = overrides.begin(); it != overrides.end(); ++it)
        p.set(it.key(), it.value().toVariant());
    return p;
}

// The columns of a row by name, so that the JSON cases read like the tables.
template<typename Row> struct Column {
    const char *name;
    // Each table entry sets exactly one of text and real. The readers test text first, so a number
    // column leaves text null and is read through real.
    QString Row::*text = nullptr;
    double Row::*real = nullptr;
};

// Keys absent from the JSON give an empty string or 0.0, because an undefined QJsonValue converts
// that way. A case therefore only needs to list the columns it cares about.
FaturaUst headerFrom(const QJsonObject &o)
{
    // The table is built once and shared by every call; each entry's name is the JSON key and
    // matches the table column.
    static const Column<FaturaUst> columns[] = {
        {"FATURANO", &FaturaUst::FATURANO},
        {"E_FATURA", &FaturaUst::E_FATURA},
        {"REFNO", &FaturaUst::REFNO},
        {"HESAP_KODU", &FaturaUst::HESAP_KODU},
        {"HESAP_ADI", &FaturaUst::HESAP_ADI},
        {"ADRES", &FaturaUst::ADRES},
        {"F_ILCE", &FaturaUst::F_ILCE},
        {"F_IL", &FaturaUst::F_IL},
        {"POSTAKODU", &FaturaUst::POSTAKODU},
        {"F_ULKE", &FaturaUst::F_ULKE},
        {"VDAIRE", &FaturaUst::VDAIRE},
        {"F_EPOSTA", &FaturaUst::F_EPOSTA},
        {"F_KIMLIKNO", &FaturaUst::F_KIMLIKNO},
        {"E_SENARYO", &FaturaUst::E_SENARYO},
        {"E_ODEME_KODU", &FaturaUst::E_ODEME_KODU},
        {"E_BELGEDUZEN", &FaturaUst::E_BELGEDUZEN},
        {"E_ODEMEACIKLAMA", &FaturaUst::E_ODEMEACIKLAMA},
        {"E_FATURA_TIPI", &FaturaUst::E_FATURA_TIPI},
        {"ACIKLAMA", &FaturaUst::ACIKLAMA},
        {"VNO", &FaturaUst::VNO},
        {"E_URN", &FaturaUst::E_URN},
        {"V_VERGINO_ODEME", &FaturaUst::V_VERGINO_ODEME},
        {"TOPLAMTUTAR", nullptr, &FaturaUst::TOPLAMTUTAR},
        {"ISKTUTAR", nullptr, &FaturaUst::ISKTUTAR},
        {"KDVTUTAR", nullptr, &FaturaUst::KDVTUTAR},
        {"TEVKIFATKDVTUTAR", nullptr, &FaturaUst::TEVKIFATKDVTUTAR},
        {"GENELTOPLAM", nullptr, &FaturaUst::GENELTOPLAM},
    };
    FaturaUst h;
    for (const auto &c : columns) {
        const QJsonValue v = o.value(QLatin1StringView(c.name));
        // A null text pointer means the entry is a number column, which holds for every entry in
        // the table above.
        if (c.text)
            h.*c.text = v.toString();
        else
            h.*c.real = v.toDouble();
    }
    // The date and time are neither QString nor double, so they sit outside the table and are
    // parsed as ISO strings. A missing or malformed value gives an invalid QDate or QTime.
    h.FATURATARIH = QDate::fromString(o.value(u"FATURATARIH"_s).toString(), Qt::ISODate);
    h.SAAT = QTime::fromString(o.value(u"SAAT"_s).toString(), Qt::ISODate);
    return h;
}

// Same scheme as headerFrom for the line rows; a line has no date or time columns.
FaturaAlt lineFrom(const QJsonObject &o)
{
    static const Column<FaturaAlt> columns[] = {
        {"FATURANO", &FaturaAlt::FATURANO},
        {"REFNO", &FaturaAlt::REFNO},
        {"STOKKODU", &FaturaAlt::STOKKODU},
        {"SERINO", &FaturaAlt::SERINO},
        {"STOKCINSI", &FaturaAlt::STOKCINSI},
        {"BIRIMI", &FaturaAlt::BIRIMI},
        {"DONUSUM_KODU", &FaturaAlt::DONUSUM_KODU},
        {"ISTISNA_KODU", &FaturaAlt::ISTISNA_KODU},
        {"ISTISNA_MADDE", &FaturaAlt::ISTISNA_MADDE},
        {"ISTISNA_ACIKLAMA", &FaturaAlt::ISTISNA_ACIKLAMA},
        {"OZELKOD1", &FaturaAlt::OZELKOD1},
        {"OZELKOD2", &FaturaAlt::OZELKOD2},
        {"OZELKOD3", &FaturaAlt::OZELKOD3},
        {"MARKA", &FaturaAlt::MARKA},
        {"TEVKIFAT_KODU", &FaturaAlt::TEVKIFAT_KODU},
        {"TEVKIFAT_ADI", &FaturaAlt::TEVKIFAT_ADI},
        {"MIKTAR", nullptr, &FaturaAlt::MIKTAR},
        {"BIRIMFIYATI", nullptr, &FaturaAlt::BIRIMFIYATI},
        {"BIRIMFIYATIYTL", nullptr, &FaturaAlt::BIRIMFIYATIYTL},
        {"ISKBIRIMFIYATYTL", nullptr, &FaturaAlt::ISKBIRIMFIYATYTL},
        {"KDV", nullptr, &FaturaAlt::KDV},
        {"KDVTUTARIYTL", nullptr, &FaturaAlt::KDVTUTARIYTL},
        {"TOPLAMTUTARYTL", nullptr, &FaturaAlt::TOPLAMTUTARYTL},
        {"SATIRTOPLAMIYTL", nullptr, &FaturaAlt::SATIRTOPLAMIYTL},
        {"ISKONTOYTL", nullptr, &FaturaAlt::ISKONTOYTL},
        {"ISK1", nullptr, &FaturaAlt::ISK1},
        {"TEVKIFAT_YUZDE", nullptr, &FaturaAlt::TEVKIFAT_YUZDE},
        {"TEVKIFAT_TUTAR", nullptr, &FaturaAlt::TEVKIFAT_TUTAR},
    };
    FaturaAlt l;
    for (const auto &c : columns) {
        const QJsonValue v = o.value(QLatin1StringView(c.name));
        if (c.text)
            l.*c.text = v.toString();
        else
            l.*c.real = v.toDouble();
    }
    return l;
}

// The raw JSON is kept because later steps read "uuid", "refusal" and "schematronFailures" from
// it.
struct Case {
    QJsonObject json;
    FaturaUst header;
    QList<FaturaAlt> lines;
    ParameterRecord parameters;
};

// Loads name.json from the case folder. The header comes from "header", one line per element of
// "lines" in their given order (none when the key is absent), and the parameters from the base
// file with the case's overrides.
Case loadCase(const QString &name)
{
    Case c;
    c.json = readJson(caseDir() + u'/' + name + u".json"_s);
    c.header = headerFrom(c.json.value(u"header"_s).toObject());
    for (const QJsonValue &l : c.json.value(u"lines"_s).toArray())
        c.lines.append(lineFrom(l.toObject()));
    c.parameters = parameters(c.json.value(u"parameters"_s).toObject());
    return c;
}

// Every .json file in the case folder except parameters.json, sorted by name, with its
// five-character ".json" ending cut off. For example, "tevkifat.json" becomes "tevkifat".
QStringList caseNames()
{
    QStringList names;
    for (const QString &f : QDir(caseDir()).entryList({u"*.json"_s}, QDir::Files, QDir::Name))
        if (f != u"parameters.json"_s)
            names.append(f.chopped(5));
    return names;
}

// The style sheet handed to every build; it is empty if stil.xslt is missing.
QByteArray styleSheet()
{
    return readFile(caseDir() + u"/stil.xslt"_s);
}

// The header's totals as the lines make them (what the firm's program would write).
void balance(Case &c)
{
    // Withheld amounts count only on an invoice whose type is exactly "TEVKIFAT", and then only on
    // the lines withholdingApplies accepts.
    const bool withholding = c.header.E_FATURA_TIPI == u"TEVKIFAT"_s;
    FaturaUst &h = c.header;
    // The totals are reset first so that a second call does not add the lines twice; refusals
    // calls this again after recomputing a discounted line.
    h.TOPLAMTUTAR = h.ISKTUTAR = h.KDVTUTAR = h.TEVKIFATKDVTUTAR = 0;
    for (const FaturaAlt &l : c.lines) {
        h.TOPLAMTUTAR += l.SATIRTOPLAMIYTL;
        h.ISKTUTAR += l.ISKONTOYTL;
        h.KDVTUTAR += l.KDVTUTARIYTL;
        if (withholding && withholdingApplies(l))
            h.TEVKIFATKDVTUTAR += l.TEVKIFAT_TUTAR;
    }
    // The grand total is the line amounts plus VAT less the withheld VAT. For example, in
    // withholdingTotals this gives 1500 + 300 − 90 = 1710.
    h.GENELTOPLAM = h.TOPLAMTUTAR + h.KDVTUTAR - h.TEVKIFATKDVTUTAR;
}

// The uuid comes from the case. A fixed one keeps the output byte-for-byte comparable with the
// golden file. An absent key gives an empty string, and newUuidEveryBuild shows that an empty uuid
// makes a fresh one on each build.
Result<BuiltInvoice> build(const Case &c)
{
    return buildInvoice(c.header, c.lines, c.parameters, c.json.value(u"uuid"_s).toString(), styleSheet());
}

// A case whose rows cannot make a valid document names the refusal it expects instead of a golden file.
QString expectedRefusal(const Case &c)
{
    // Empty when the key is absent, which every caller reads as "this case must build".
    return c.json.value(u"refusal"_s).toString();
}

// A small fixed invoice for the rule tests.
Case simpleCase()
{
    // The efatura_firma case. Several tests rely on its values: invoice number ABC2026000000001,
    // the billing date 2026-03-10, and the discounted first line of 3 × 1450.
    return loadCase(u"efatura_firma"_s);
}

QString fullText(const Status &s)
{
    // Returns an empty text for success so it can go straight into a QVERIFY2 message.
    return s.ok() ? QString() : s.error().fullText();
}

} // namespace

// Each slot loads a case, changes a few columns or parameters, then checks either the built
// ubl::Invoice, the written XML or file, or the exact error. Each _data slot supplies the rows for
// the slot of the same name.
class TestBuilder : public QObject {
    Q_OBJECT

private slots:
    void goldenFiles_data();
    void goldenFiles();
    void goldenFilesPassSchematron();
    void documentKind_data();
    void documentKind();
    void profile_data();
    void profile();
    void sendingType_data();
    void sendingType();
    void refusals_data();
    void refusals();
    void currency_data();
    void currency();
    void personNames_data();
    void personNames();
    void supplierScheme_data();
    void supplierScheme();
    void buyerParty();
    void billingReference_data();
    void billingReference();
    void zeroTotalNote();
    void withholdingTotals();
    void discountedTotalsAddUp();
    void invoiceWithoutLines();
    void newUuidEveryBuild();
    void fileNameAndPath_data();
    void fileNameAndPath();
    void writeFailureIsAnError();
    void invalidDocumentIsNotWritten();
    void textsSurviveTheWriter();
};

void TestBuilder::goldenFiles_data()
{
    QTest::addColumn<QString>("name");
    const QStringList names = caseNames();
    // Guards against a wrong or empty data folder, which would otherwise pass with no rows at all.
    QVERIFY(names.size() >= 7);
    for (const QString &n : names)
        QTest::newRow(n.toUtf8().constData()) << n;
}

void TestBuilder::goldenFiles()
{
    QFETCH(QString, name);
    const Case c = loadCase(name);
    const auto built = build(c);
    // A refusal case must fail with an Input error whose message starts with the named text. It
    // must also have no golden .xml file, so a stale one cannot linger beside it.
    if (const QString refusal = expectedRefusal(c); !refusal.isEmpty()) {
        QVERIFY2(!built.ok(), "the case expects a refusal");
        QCOMPARE(built.error().kind, ErrorKind::Input);
        QVERIFY2(built.error().message.startsWith(refusal), qPrintable(built.error().message));
        QVERIFY2(!QFile::exists(caseDir() + u'/' + name + u".xml"_s), "a refused case has no golden file");
        return;
    }
    QVERIFY2(built.ok(), qPrintable(built.ok() ? QString() : built.error().fullText()));
    const QByteArray xml = writeInvoiceXml(built->invoice);
    // The output must carry no UTF-8 byte order mark and must start with the exact XML
    // declaration.
    QVERIFY(!xml.startsWith("\xEF\xBB\xBF"));
    QVERIFY(xml.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    // The XSD check runs before the update branch, so a golden file is never rewritten from output
    // the schema rejects.
    const Status valid = UblValidator::validateInvoice(xml);
    QVERIFY2(valid.ok(), qPrintable(fullText(valid)));

    const QString expectedPath = caseDir() + u'/' + name + u".xml"_s;
    // With EFATURA_UPDATE_GOLDEN set, the current output overwrites the golden file. The
    // comparison below then passes trivially, and the diff has to be reviewed by hand.
    if (qEnvironmentVariableIsSet("EFATURA_UPDATE_GOLDEN")) {
        QFile out(expectedPath);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(xml);
    }
    const QByteArray expected = readFile(expectedPath);
    QVERIFY2(!expected.isEmpty(),
             qPrintable(u"missing golden file %1 (EFATURA_UPDATE_GOLDEN=1 writes it)"_s.arg(expectedPath)));
    // The comparison goes line by line only on a mismatch, to report the first differing line
    // numbered from 1. value(i) returns an empty array past the end of the shorter list, so extra
    // or missing trailing lines also fail.
    if (xml != expected) {
        const QList<QByteArray> a = xml.split('\n');
        const QList<QByteArray> b = expected.split('\n');
        for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
            const QByteArray got = a.value(i), want = b.value(i);
            QVERIFY2(got == want, qPrintable(u"line %1: got\n%2\nexpected\n%3"_s.arg(i + 1).arg(
                                      QString::fromUtf8(got), QString::fromUtf8(want))));
        }
    }
}

void TestBuilder::goldenFilesPassSchematron()
{
    // This test needs the external Schematron runner; without it the test is skipped rather than
    // failed.
    if (!test::schematronAvailable())
        QSKIP("Saxon-HE and java are needed (scripts/setup installs them)");
    QTemporaryDir dir;
    // There are two folders because runSchematron checks one folder at a time against one rule
    // set.
    QVERIFY(QDir(dir.path()).mkpath(u"efatura"_s) && QDir(dir.path()).mkpath(u"earchive"_s));
    // Maps each written file name to the failure texts its case allows, in order.
    QHash<QString, QStringList> expected;
    int documents = 0;
    for (const QString &name : caseNames()) {
        const Case c = loadCase(name);
        // Refused cases produce no document, so they are neither written nor counted.
        if (!expectedRefusal(c).isEmpty())
            continue;
        ++documents;
        const auto built = build(c);
        QVERIFY(built.ok());
        // e-Arşiv documents are checked with the e-Arşiv rules.
        const QString type = built->invoice.profileID == u"EARSIVFATURA"_s ? u"earchive"_s : u"efatura"_s;
        QFile f(dir.filePath(type + u'/' + name + u".xml"_s));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(writeInvoiceXml(built->invoice));
        QStringList allowed;
        for (const QJsonValue &v : c.json.value(u"schematronFailures"_s).toArray())
            allowed.append(v.toString());
        // The key carries the ".xml" ending because the runner's result is keyed by file name.
        expected.insert(name + u".xml"_s, allowed);
    }
    int checked = 0;
    for (const QString &type : {u"efatura"_s, u"earchive"_s}) {
        // The result maps each file name to its list of failed asserts. value() on an unknown name
        // gives an empty allowed list, so any unexpected file with failures trips the size check.
        const auto result = test::runSchematron(dir.filePath(type), type);
        QVERIFY2(result.ok(), qPrintable(result.ok() ? QString() : result.error().fullText()));
        for (auto it = result->begin(); it != result->end(); ++it) {
            ++checked;
            const QStringList allowed = expected.value(it.key());
            const QStringList &failures = it.value();
            // Every failure must be one the case names (a rule this builder cannot meet), and each named
            // once.
            QVERIFY2(failures.size() == allowed.size(),
                     qPrintable(u"%1: %2 failed asserts, %3 expected:\n%4"_s.arg(it.key())
                                    .arg(failures.size())
                                    .arg(allowed.size())
                                    .arg(failures.join(u'\n'))));
            // Order matters: the i-th failure must contain the i-th allowed text, so a case must
            // list its allowed failures in the order the runner reports them.
            for (qsizetype i = 0; i < failures.size(); ++i)
                QVERIFY2(failures.at(i).contains(allowed.at(i)),
                         qPrintable(u"%1: unexpected failure %2"_s.arg(it.key(), failures.at(i))));
        }
    }
    // Every written document must appear in the results, so a file the runner silently skipped
    // fails here.
    QCOMPARE(checked, documents);
}

void TestBuilder::documentKind_data()
{
    QTest::addColumn<QString>("eFatura");
    // A "decided" value of -1 passes no kind, which leaves the choice to the E_FATURA column.
    QTest::addColumn<int>("decided"); // -1 none, 0 e-Fatura, 1 e-Arşiv
    QTest::addColumn<bool>("expectEFatura");
    QTest::newRow("1") << u"1"_s << -1 << true;
    QTest::newRow("0") << u"0"_s << -1 << false;
    QTest::newRow("empty") << QString() << -1 << false;
    QTest::newRow("1 but caller says e-Arşiv") << u"1"_s << 1 << false;
    QTest::newRow("0 but caller says e-Fatura") << u"0"_s << 0 << true;
}

// Only "1" in E_FATURA makes an e-Fatura, and an empty column counts as e-Arşiv. A kind the caller
// passes wins over the column in both directions.
void TestBuilder::documentKind()
{
    QFETCH(QString, eFatura);
    QFETCH(int, decided);
    QFETCH(bool, expectEFatura);
    Case c = simpleCase();
    c.header.E_FATURA = eFatura;
    std::optional<DocumentKind> kind;
    if (decided >= 0)
        kind = decided == 0 ? DocumentKind::EFatura : DocumentKind::EArsiv;
    const auto built = buildInvoice(c.header, c.lines, c.parameters, u"X"_s, styleSheet(), kind);
    QVERIFY(built.ok());
    QCOMPARE(built->kind == DocumentKind::EFatura, expectEFatura);
    // The first additional document reference is the style sheet. On e-Arşiv it also carries the
    // sending type as "ELEKTRONIK" with the code "SendingType".
    const ubl::DocumentReference &sheet = built->invoice.additionalDocumentReferences.first();
    QCOMPARE(*sheet.documentType, expectEFatura ? u"XSLT"_s : u"ELEKTRONIK"_s);
    QCOMPARE(*sheet.documentTypeCode, expectEFatura ? QString() : u"SendingType"_s);
    QCOMPARE(sheet.attachment->filename, expectEFatura ? u"efatura.xslt"_s : u"earsiv.xslt"_s);
    const ubl::Address &a = built->invoice.accountingCustomerParty.postalAddress;
    // Only e-Fatura has a room, and only e-Arşiv writes a building number, as a single space.
    QCOMPARE(a.room.has_value(), expectEFatura);
    // Both kinds carry the buyer's district and postal code.
    QCOMPARE(a.citySubdivisionName, c.header.F_ILCE);
    QCOMPARE(*a.postalZone, c.header.POSTAKODU);
    QCOMPARE(*a.buildingNumber, expectEFatura ? QString() : u" "_s);
}

void TestBuilder::profile_data()
{
    // The expected profile for each scenario, invoice type and kind. e-Arşiv is always
    // EARSIVFATURA. On e-Fatura, an empty or EARSIVFATURA scenario becomes TEMELFATURA, IADE
    // forces TEMELFATURA unless the scenario is IDIS, and trailing spaces are trimmed.
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("eFatura");
    QTest::addColumn<QString>("profile");
    QTest::newRow("TICARIFATURA e-Fatura") << u"TICARIFATURA"_s << u"SATIS"_s << true << u"TICARIFATURA"_s;
    QTest::newRow("TEMELFATURA e-Fatura") << u"TEMELFATURA"_s << u"SATIS"_s << true << u"TEMELFATURA"_s;
    QTest::newRow("TICARIFATURA goes out as e-Arşiv")
        << u"TICARIFATURA"_s << u"SATIS"_s << false << u"EARSIVFATURA"_s;
    QTest::newRow("empty scenario as e-Arşiv") << QString() << u"SATIS"_s << false << u"EARSIVFATURA"_s;
    QTest::newRow("e-Arşiv scenario, buyer now registered")
        << u"EARSIVFATURA"_s << u"SATIS"_s << true << u"TEMELFATURA"_s;
    QTest::newRow("empty scenario as e-Fatura") << QString() << u"SATIS"_s << true << u"TEMELFATURA"_s;
    QTest::newRow("IADE on TICARIFATURA") << u"TICARIFATURA"_s << u"IADE"_s << true << u"TEMELFATURA"_s;
    QTest::newRow("IADE on TEMELFATURA") << u"TEMELFATURA"_s << u"IADE"_s << true << u"TEMELFATURA"_s;
    QTest::newRow("IADE on IDIS stays") << u"IDIS"_s << u"IADE"_s << true << u"IDIS"_s;
    QTest::newRow("IADE as e-Arşiv") << u"TICARIFATURA"_s << u"IADE"_s << false << u"EARSIVFATURA"_s;
    QTest::newRow("TEVKIFAT on TICARIFATURA stays")
        << u"TICARIFATURA"_s << u"TEVKIFAT"_s << true << u"TICARIFATURA"_s;
    QTest::newRow("padded scenario") << u"TICARIFATURA  "_s << u"SATIS"_s << true << u"TICARIFATURA"_s;
}

void TestBuilder::profile()
{
    QFETCH(QString, scenario);
    QFETCH(QString, type);
    QFETCH(bool, eFatura);
    QFETCH(QString, profile);
    // TEVKIFAT rows need the tevkifat case, because the simple case has no withheld line and would
    // be refused.
    Case c = type == u"TEVKIFAT"_s ? loadCase(u"tevkifat"_s) : simpleCase();
    c.header.E_SENARYO = scenario;
    c.header.E_FATURA_TIPI = type;
    const auto built = buildInvoice(c.header, c.lines, c.parameters, u"X"_s, styleSheet(),
                                    eFatura ? DocumentKind::EFatura : DocumentKind::EArsiv);
    QVERIFY(built.ok());
    QCOMPARE(built->invoice.profileID, profile);
    // The invoice type code is written as given, whatever the profile turns out to be.
    QCOMPARE(built->invoice.invoiceTypeCode, type);
}

void TestBuilder::sendingType_data()
{
    // On e-Arşiv the sending type is ELEKTRONIK with an e-mail address and KAGIT without one. An
    // address of only spaces counts as none.
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("documentType");
    QTest::newRow("with e-mail") << u"ayse@eposta.com.tr"_s << u"ELEKTRONIK"_s;
    QTest::newRow("without e-mail") << QString() << u"KAGIT"_s;
    QTest::newRow("blank e-mail") << u"  "_s << u"KAGIT"_s;
}

void TestBuilder::sendingType()
{
    QFETCH(QString, email);
    QFETCH(QString, documentType);
    Case c = loadCase(u"earsiv_kisi"_s);
    c.header.F_EPOSTA = email;
    const auto built = build(c);
    QVERIFY(built.ok());
    const ubl::DocumentReference &sheet = built->invoice.additionalDocumentReferences.first();
    QCOMPARE(*sheet.documentType, documentType);
    QCOMPARE(*sheet.documentTypeCode, u"SendingType"_s);
}

void TestBuilder::refusals_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("line"); // the line changed, 1-based
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("message"); // empty: builds
    // The tevkifat case's invoice number. Every expected message starts with it, with ", satır N
    // (name)" added when one line is at fault.
    const QString number = u"Fatura ABC2026000000005"_s;
    QTest::newRow("rate 0 without exemption code")
        << u"SATIS"_s << 2 << u"vat0"_s
        << number +
               u", satır 2 (Ek Sürücü Hizmeti): KDV oranı 0 olan satırın istisna kodu (ISTISNA_KODU) boş."_s;
    QTest::newRow("rate 0 with code, without reason")
        << u"SATIS"_s << 1 << u"vat0 code"_s
        << number + u", satır 1 (Araç Kiralama - Fiat Egea (Günlük)): KDV oranı 0 olan satırın istisna "
                    "açıklaması (ISTISNA_ACIKLAMA) boş."_s;
    // A zero VAT rate builds once the line has both an exemption code and a reason.
    QTest::newRow("rate 0 with code and reason") << u"SATIS"_s << 1 << u"vat0 code reason"_s << QString();
    QTest::newRow("withholding rate without code")
        << u"TEVKIFAT"_s << 2 << u"no code"_s
        << number + u", satır 2 (Ek Sürücü Hizmeti): tevkifat oranı 50 olan satırın tevkifat kodu "
                    "(TEVKIFAT_KODU) boş."_s;
    QTest::newRow("withholding code without rate")
        << u"TEVKIFAT"_s << 1 << u"no rate"_s
        << number + u", satır 1 (Araç Kiralama - Fiat Egea (Günlük)): tevkifat kodu 616 olan satırın "
                    "tevkifat oranı (TEVKIFAT_YUZDE) yok."_s;
    QTest::newRow("withholding invoice without a withheld line")
        << u"TEVKIFAT"_s << 0 << u"no withholding"_s
        << number +
               u": tevkifatlı faturanın hiçbir satırında tevkifat (TEVKIFAT_KODU, TEVKIFAT_YUZDE) yok."_s;
    // On a SATIS invoice the withholding columns are not checked at all, so a code without a rate
    // still builds.
    QTest::newRow("withholding data on a sales invoice is not read")
        << u"SATIS"_s << 1 << u"no rate"_s << QString();

    // Dates GİB does not take.
    const QDate tomorrow = Clock::today().addDays(1);
    // The date follows Clock::today(), so the row stays one day ahead whenever the test runs. The
    // message shows both dates in formatDate's form.
    QTest::newRow("issued after today")
        << u"TEVKIFAT"_s << 0 << u"date %1"_s.arg(tomorrow.toString(Qt::ISODate))
        << number + u": fatura tarihi %1 bugünden (%2) ileri; GİB ileri tarihli faturayı kabul etmez. "
                    "fatura_ust tablosunda FATURATARIH sütununu düzeltiniz."_s.arg(
                        formatDate(tomorrow), formatDate(Clock::today()));
    // These two rows pin the boundary: 31.12.2004 is refused and 01.01.2005 builds.
    QTest::newRow("issued before 2005")
        << u"TEVKIFAT"_s << 0 << u"date 2004-12-31"_s
        << number + u": fatura tarihi 31.12.2004, 01.01.2005'ten önce; GİB bu tarihten önceki faturayı kabul "
                    "etmez. fatura_ust tablosunda FATURATARIH sütununu düzeltiniz."_s;
    QTest::newRow("issued on 1 January 2005") << u"TEVKIFAT"_s << 0 << u"date 2005-01-01"_s << QString();

    // The buyer's number: its check digit, and the one identity when both columns hold one.
    QTest::newRow("buyer VKN with a wrong check digit")
        << u"TEVKIFAT"_s << 0 << u"VNO 1827364512"_s
        << number + u": alıcının VKN numarası 1827364512 geçersiz (kontrol hanesi tutmuyor). fatura_ust "
                    "tablosunda VNO sütununu düzeltiniz."_s;
    QTest::newRow("buyer TCKN with a wrong check digit")
        << u"TEVKIFAT"_s << 0 << u"VNO 81134567073"_s
        << number + u": alıcının TCKN numarası 81134567073 geçersiz (kontrol hanesi tutmuyor). fatura_ust "
                    "tablosunda VNO sütununu düzeltiniz."_s;
    // With a VKN in VNO, the identity number in F_KIMLIKNO is not checked. That number is the same
    // one refused above for its check digit, yet the build succeeds.
    QTest::newRow("a VKN beside an identity number: the VKN counts")
        << u"TEVKIFAT"_s << 0 << u"F_KIMLIKNO 81134567073"_s << QString();

    // The firm's columns against the lines: a kuruş of rounding per line, no more.
    QTest::newRow("line amount off")
        << u"TEVKIFAT"_s << 2 << u"SATIRTOPLAMIYTL 500.05"_s
        << number +
               u", satır 2 (Ek Sürücü Hizmeti): fatura_alt.SATIRTOPLAMIYTL 500,05, miktar × birim fiyat − "
               "iskonto (4,00 × 125,00 − 0,00) = 500,00; fark 0,05 (yuvarlamadan en fazla 0,01 olabilir). "
               "fatura_alt tablosunda SATIRTOPLAMIYTL sütununu düzeltiniz."_s;
    QTest::newRow("line total off")
        << u"TEVKIFAT"_s << 1 << u"TOPLAMTUTARYTL 1000.02"_s
        << number +
               u", satır 1 (Araç Kiralama - Fiat Egea (Günlük)): fatura_alt.TOPLAMTUTARYTL 1000,02, "
               "miktar × birim fiyat − iskonto (4,00 × 250,00 − 0,00) = 1000,00; fark 0,02 (yuvarlamadan en "
               "fazla 0,01 olabilir). fatura_alt tablosunda TOPLAMTUTARYTL sütununu düzeltiniz."_s;
    // 20 % of the line's 1000,00 is 200,00. The value 210 is 10,00 off and refused, while 200,01
    // in the next row is within a kuruş and builds.
    QTest::newRow("line VAT off")
        << u"TEVKIFAT"_s << 1 << u"KDVTUTARIYTL 210"_s
        << number +
               u", satır 1 (Araç Kiralama - Fiat Egea (Günlük)): fatura_alt.KDVTUTARIYTL 210,00, satır "
               "tutarı 1000,00 üzerinden yüzde 20,00 KDV = 200,00; fark 10,00 (yuvarlamadan en fazla 0,01 "
               "olabilir). fatura_alt tablosunda KDVTUTARIYTL sütununu düzeltiniz."_s;
    QTest::newRow("line VAT within a kuruş") << u"TEVKIFAT"_s << 1 << u"KDVTUTARIYTL 200.01"_s << QString();
    // With ISK1 10 the discount on 1000,00 must be 100,00, so 99 is 1,00 off. refusals rebuilds
    // the line's other columns from the discount, so only this check can fail.
    QTest::newRow("discount that is not its rate")
        << u"TEVKIFAT"_s << 1 << u"discount 10 99"_s
        << number +
               u", satır 1 (Araç Kiralama - Fiat Egea (Günlük)): fatura_alt.ISKONTOYTL 99,00, iskontosuz "
               "tutar 1000,00 üzerinden yüzde 10,00 iskonto (ISK1) = 100,00; fark 1,00 (yuvarlamadan en "
               "fazla 0,01 olabilir). fatura_alt tablosunda ISKONTOYTL sütununu düzeltiniz."_s;
    QTest::newRow("discount of its rate") << u"TEVKIFAT"_s << 1 << u"discount 10 100"_s << QString();
    // Header totals may be off by a kuruş per line. The case has two lines, so 0,02 is allowed:
    // 300,03 is refused and 300,02 builds.
    QTest::newRow("header VAT off by more than the lines' rounding")
        << u"TEVKIFAT"_s << 0 << u"KDVTUTAR 300.03"_s
        << number +
               u": fatura_ust.KDVTUTAR 300,03, satırların KDV tutarlarının (KDVTUTARIYTL) toplamı 300,00; "
               "fark 0,03 (yuvarlamadan en fazla 0,02 olabilir). fatura_ust tablosunda KDVTUTAR sütununu "
               "düzeltiniz."_s;
    QTest::newRow("header VAT on the total, within the lines' rounding")
        << u"TEVKIFAT"_s << 0 << u"KDVTUTAR 300.02"_s << QString();
    // The lines withhold 50 % of 300,00 VAT, 150,00 in all, so 140 is 10,00 off.
    QTest::newRow("withheld total off")
        << u"TEVKIFAT"_s << 0 << u"TEVKIFATKDVTUTAR 140"_s
        << number +
               u": fatura_ust.TEVKIFATKDVTUTAR 140,00, satırların tevkifat tutarlarının (TEVKIFAT_TUTAR) "
               "toplamı 150,00; fark 10,00 (yuvarlamadan en fazla 0,02 olabilir). fatura_ust tablosunda "
               "TEVKIFATKDVTUTAR sütununu düzeltiniz."_s;
    // 1500,00 of lines + 300,00 VAT − 150,00 withheld = 1650,00, so 1800 is 150,00 off.
    QTest::newRow("grand total off")
        << u"TEVKIFAT"_s << 0 << u"GENELTOPLAM 1800"_s
        << number +
               u": fatura_ust.GENELTOPLAM 1800,00, satırların tutarı + KDV − tevkifat toplamı 1650,00; fark "
               "150,00 (yuvarlamadan en fazla 0,02 olabilir). fatura_ust tablosunda GENELTOPLAM sütununu "
               "düzeltiniz."_s;
}

// The test works in two stages. First it makes structural changes and calls balance() so the
// header matches the lines. Then it overwrites single columns after balancing, so exactly the
// column named in the row is off.
void TestBuilder::refusals()
{
    QFETCH(QString, type);
    QFETCH(int, line);
    QFETCH(QString, change);
    QFETCH(QString, message);
    Case c = loadCase(u"tevkifat"_s);
    c.header.E_FATURA_TIPI = type;
    // Clears every line's withholding code and rate, which leaves a TEVKIFAT invoice with no
    // withheld line.
    if (change == u"no withholding"_s) {
        for (FaturaAlt &l : c.lines) {
            l.TEVKIFAT_KODU.clear();
            l.TEVKIFAT_YUZDE = 0;
        }
    } else if (line > 0) {
        FaturaAlt &l = c.lines[line - 1];
        if (change.startsWith(u"vat0"_s)) {
            l.KDV = 0;
            l.KDVTUTARIYTL = 0;
            // The "vat0" rows zero the rate and the VAT amount. A code of two spaces must count as
            // empty. "code" and "reason" in the change fill the exemption code and the reason.
            l.ISTISNA_KODU = change.contains(u"code"_s) ? u"351"_s : u"  "_s;
            l.ISTISNA_ACIKLAMA = change.contains(u"reason"_s) ? u"Diğer"_s : QString();
        } else if (change == u"no code"_s) {
            // A single-space code must count as empty, just like a missing one.
            l.TEVKIFAT_KODU = u" "_s;
        } else if (change == u"no rate"_s) {
            l.TEVKIFAT_YUZDE = 0;
        }
    }
    balance(c); // the changes above leave the header's totals as the lines make them
    const QStringList words = change.split(u' ');
    FaturaAlt *l = line > 0 ? &c.lines[line - 1] : nullptr;
    // The first word picks the column and the second word is its value. Words matching none of
    // these, such as "vat0" or "no", were handled before balancing.
    if (words.first() == u"date"_s)
        c.header.FATURATARIH = QDate::fromString(words.at(1), Qt::ISODate);
    else if (words.first() == u"VNO"_s)
        c.header.VNO = words.at(1);
    else if (words.first() == u"F_KIMLIKNO"_s)
        c.header.F_KIMLIKNO = words.at(1);
    else if (words.first() == u"SATIRTOPLAMIYTL"_s)
        l->SATIRTOPLAMIYTL = words.at(1).toDouble();
    else if (words.first() == u"TOPLAMTUTARYTL"_s)
        l->TOPLAMTUTARYTL = words.at(1).toDouble();
    else if (words.first() == u"KDVTUTARIYTL"_s)
        l->KDVTUTARIYTL = words.at(1).toDouble();
    else if (words.first() == u"discount"_s) {
        // The line's amount after a discount of its rate, the discount as given.
        l->ISK1 = words.at(1).toDouble();
        l->ISKONTOYTL = words.at(2).toDouble();
        l->SATIRTOPLAMIYTL = l->TOPLAMTUTARYTL = l->MIKTAR * l->BIRIMFIYATIYTL - l->ISKONTOYTL;
        l->KDVTUTARIYTL = l->SATIRTOPLAMIYTL * l->KDV / 100;
        l->TEVKIFAT_TUTAR = l->KDVTUTARIYTL * l->TEVKIFAT_YUZDE / 100;
        balance(c);
    } else if (words.first() == u"KDVTUTAR"_s)
        c.header.KDVTUTAR = words.at(1).toDouble();
    else if (words.first() == u"TEVKIFATKDVTUTAR"_s)
        c.header.TEVKIFATKDVTUTAR = words.at(1).toDouble();
    else if (words.first() == u"GENELTOPLAM"_s)
        c.header.GENELTOPLAM = words.at(1).toDouble();
    const auto built = build(c);
    if (message.isEmpty()) {
        QVERIFY2(built.ok(), qPrintable(built.ok() ? QString() : built.error().message));
        return;
    }
    QVERIFY(!built.ok());
    QCOMPARE(built.error().kind, ErrorKind::Input);
    // The whole message is compared, so any change to its wording fails here.
    QCOMPARE(built.error().message, message);
}

void TestBuilder::currency_data()
{
    // TRY, TL and YTL, in any case and padded, are written as TRY; any other currency is refused.
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<QString>("written"); // empty: refused
    QTest::newRow("TRY") << u"TRY"_s << u"TRY"_s;
    QTest::newRow("TL") << u"TL"_s << u"TRY"_s;
    QTest::newRow("YTL lower case, padded") << u" ytl "_s << u"TRY"_s;
    QTest::newRow("USD") << u"USD"_s << QString();
    QTest::newRow("EUR") << u"EUR"_s << QString();
}

void TestBuilder::currency()
{
    QFETCH(QString, parameter);
    QFETCH(QString, written);
    Case c = simpleCase();
    // The currency comes from the E_PARABIRIMI parameter, not from the rows.
    c.parameters.set(u"E_PARABIRIMI"_s, parameter);
    const auto built = build(c);
    if (written.isEmpty()) {
        QVERIFY(!built.ok());
        // The refusal names the invoice number, the word "para birimi" and the code as given.
        QVERIFY2(built.error().message.startsWith(u"Fatura ABC2026000000001: para birimi"_s),
                 qPrintable(built.error().message));
        QVERIFY(built.error().message.contains(parameter));
        return;
    }
    QVERIFY(built.ok());
    const ubl::Invoice &inv = built->invoice;
    // The currency is checked on the document code, the payable amount, a line price and the payee
    // account.
    QCOMPARE(inv.documentCurrencyCode.value, written);
    QCOMPARE(inv.legalMonetaryTotal.payableAmount.currency, written);
    QCOMPARE(inv.invoiceLines.first().priceAmount.currency, written);
    QCOMPARE(*inv.paymentMeans.first().payeeFinancialAccount->currencyCode, written);
}

void TestBuilder::personNames_data()
{
    // The first word becomes the first name and the rest the family name. A single word fills
    // both.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("family");
    QTest::newRow("two words") << u"Ali Veli"_s << u"Ali"_s << u"Veli"_s;
    QTest::newRow("three words") << u"Ayşe Nur Yılmaz"_s << u"Ayşe"_s << u"Nur Yılmaz"_s;
    QTest::newRow("one word") << u"Cem"_s << u"Cem"_s << u"Cem"_s;
}

void TestBuilder::personNames()
{
    QFETCH(QString, name);
    QFETCH(QString, first);
    QFETCH(QString, family);
    Case c = simpleCase();
    c.header.VNO.clear(); // a person has no tax number of a firm
    // An 11-digit identity number in F_KIMLIKNO with VNO empty makes the customer a person, with a
    // TCKN scheme.
    c.header.F_KIMLIKNO = u"81134567072"_s;
    c.header.HESAP_ADI = name;
    const auto built = build(c);
    QVERIFY(built.ok());
    const ubl::Party &customer = built->invoice.accountingCustomerParty;
    QVERIFY(customer.person);
    QCOMPARE(customer.person->firstName, first);
    QCOMPARE(customer.person->familyName, family);
    // A person has no party name and no separate buyer party.
    QVERIFY(!customer.partyName);
    QCOMPARE(customer.partyIdentifications.first().schemeID, u"TCKN"_s);
    QCOMPARE(customer.partyIdentifications.first().value, u"81134567072"_s);
    QVERIFY(!built->invoice.buyerCustomerParty); // a person has no buyer party
}

void TestBuilder::supplierScheme_data()
{
    // Only a 10-character supplier number is a VKN; 11 or 9 characters give TCKN.
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("scheme");
    QTest::newRow("10 characters") << u"4820197360"_s << u"VKN"_s;
    QTest::newRow("11 characters") << u"10000000146"_s << u"TCKN"_s;
    QTest::newRow("9 characters") << u"482019736"_s << u"TCKN"_s;
}

void TestBuilder::supplierScheme()
{
    QFETCH(QString, number);
    QFETCH(QString, scheme);
    Case c = simpleCase();
    c.parameters.set(u"E_VERGI_N"_s, number);
    const auto built = build(c);
    QVERIFY(built.ok());
    const ubl::Party &supplier = built->invoice.accountingSupplierParty;
    QCOMPARE(supplier.partyIdentifications.first().schemeID, scheme);
    // A TCKN supplier also gets a person, whose first name and title come from the base
    // parameters.
    QCOMPARE(supplier.person.has_value(), scheme == u"TCKN"_s);
    if (supplier.person) {
        QCOMPARE(supplier.person->firstName, u"Hülya"_s);
        QCOMPARE(*supplier.person->title, u"Mali İşler Müdürü"_s);
    }
    // The signature carries the supplier number as given, always with the scheme VKN_TCKN.
    const ubl::Signature &s = built->invoice.signatures.first();
    QCOMPARE(s.id.schemeID, u"VKN_TCKN"_s);
    QCOMPARE(s.id.value, number);
}

// The buyer party is identified by V_VERGINO_ODEME when it is set, and by VNO when it is empty.
// The customer party keeps VNO either way.
void TestBuilder::buyerParty()
{
    Case c = simpleCase();
    c.header.V_VERGINO_ODEME.clear();
    auto built = build(c);
    QVERIFY(built.ok());
    QCOMPARE(built->invoice.buyerCustomerParty->partyIdentifications.first().value, c.header.VNO);
    c.header.V_VERGINO_ODEME = u"2938475620"_s;
    built = build(c);
    QVERIFY(built.ok());
    QCOMPARE(built->invoice.buyerCustomerParty->partyIdentifications.first().value, u"2938475620"_s);
    // The customer keeps VNO.
    QCOMPARE(built->invoice.accountingCustomerParty.partyIdentifications.first().value, c.header.VNO);
}

void TestBuilder::billingReference_data()
{
    // Only IADE and TEVKIFATIADE, matched case-sensitively, add a billing reference.
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("reference");
    QTest::newRow("IADE") << u"IADE"_s << true;
    QTest::newRow("TEVKIFATIADE") << u"TEVKIFATIADE"_s << true;
    QTest::newRow("SATIS") << u"SATIS"_s << false;
    QTest::newRow("iade lower case") << u"iade"_s << false;
}

void TestBuilder::billingReference()
{
    QFETCH(QString, type);
    QFETCH(bool, reference);
    Case c = simpleCase();
    c.header.E_FATURA_TIPI = type;
    const auto built = build(c);
    QVERIFY(built.ok());
    QCOMPARE(built->invoice.billingReferences.size(), reference ? 1 : 0);
    if (reference) {
        // The reference points back to the invoice's own number and carries the fixed İADE type
        // texts.
        const ubl::DocumentReference &r = built->invoice.billingReferences.first();
        QCOMPARE(r.id, c.header.FATURANO);
        QCOMPARE(r.issueDate, u"2026-03-10"_s);
        QCOMPARE(*r.documentTypeCode, u"İADE"_s);
        QCOMPARE(*r.documentType, u"İade Edilen Fatura"_s);
    }
    // Only "TEVKIFAT" itself carries withholding totals.
    QVERIFY(built->invoice.withholdingTaxTotals.isEmpty());
}

// With no lines, balance() zeroes all totals. The notes are then ACIKLAMA and "YALNIZ " followed
// by an empty amount in words.
void TestBuilder::zeroTotalNote()
{
    Case c = simpleCase();
    c.lines.clear();
    balance(c);
    const auto built = build(c);
    QVERIFY(built.ok());
    QCOMPARE(built->invoice.notes, (QList<QString>{c.header.ACIKLAMA, u"YALNIZ "_s}));
    c.header.GENELTOPLAM = 1e15;
    QVERIFY(!build(c).ok()); // no cut-off words
}

void TestBuilder::withholdingTotals()
{
    // 30 % withheld of the VAT of 300 on 1500: tax inclusive 1800.00, payable 1710.00, no charges.
    Case c = loadCase(u"tevkifat"_s);
    for (FaturaAlt &l : c.lines) {
        l.TEVKIFAT_YUZDE = 30;
        // Each line's withheld amount is kept at 30 % of its VAT so the per-line check passes: 60
        // on 200 and 30 on 100.
        l.TEVKIFAT_TUTAR = l.KDVTUTARIYTL * 0.3;
    }
    balance(c);
    const auto built = build(c);
    QVERIFY2(built.ok(), qPrintable(built.ok() ? QString() : built.error().message));
    const ubl::MonetaryTotal &m = built->invoice.legalMonetaryTotal;
    QCOMPARE(m.lineExtensionAmount.value, u"1500.00"_s);
    QCOMPARE(m.taxExclusiveAmount.value, u"1500.00"_s);
    QCOMPARE(m.taxInclusiveAmount.value, u"1800.00"_s);
    QCOMPARE(m.payableAmount.value, u"1710.00"_s);
    QCOMPARE(m.chargeTotalAmount->value, u"0.00"_s);
    // The withholding total is 60 + 30 = 90, taken from the 300 of VAT, not from the 1500 of line
    // amounts.
    QCOMPARE(built->invoice.withholdingTaxTotals.first().taxAmount.value, u"90.00"_s);
    const ubl::TaxSubtotal &s = built->invoice.withholdingTaxTotals.first().subtotals.first();
    QCOMPARE(s.taxableAmount->value, u"300.00"_s); // the VAT withheld from
    QCOMPARE(s.taxAmount.value, u"90.00"_s);
    const ubl::TaxTotal &line = built->invoice.invoiceLines.first().withholdingTaxTotals.first();
    QCOMPARE(line.taxAmount.value, u"60.00"_s);
    QCOMPARE(line.subtotals.first().taxableAmount->value, u"200.00"_s);
    // The percent is written without decimals.
    QCOMPARE(*line.subtotals.first().percent, u"30"_s);
}

// The first line is 3 × 1450 = 4350, less 435, giving 3915. With 600 and 960 that makes 5910
// before discounts and 5475 after. Adding 925,50 VAT gives 6400,50.
void TestBuilder::discountedTotalsAddUp()
{
    // As GİB's example invoice: 3 days × 1450 less 10 % (435), 600 and 960.
    const auto built = build(simpleCase());
    QVERIFY(built.ok());
    const ubl::MonetaryTotal &m = built->invoice.legalMonetaryTotal;
    QCOMPARE(m.lineExtensionAmount.value, u"5910.00"_s); // the lines before their discounts
    QCOMPARE(m.allowanceTotalAmount->value, u"435.00"_s);
    QCOMPARE(m.taxExclusiveAmount.value, u"5475.00"_s); // the lines after them
    QCOMPARE(m.taxInclusiveAmount.value, u"6400.50"_s);
    QCOMPARE(m.payableAmount.value, u"6400.50"_s);
    QCOMPARE(m.chargeTotalAmount->value, u"0.00"_s);
    QCOMPARE(built->invoice.taxTotals.first().taxAmount.value, u"925.50"_s);
    const ubl::InvoiceLine &line = built->invoice.invoiceLines.first();
    QCOMPARE(line.lineExtensionAmount.value, u"3915.00"_s);
    QCOMPARE(line.allowanceCharges.first().amount.value, u"435.00"_s);
    QCOMPARE(line.allowanceCharges.first().baseAmount->value, u"4350.00"_s);
    // The discount rate is written as a fraction, so 10 % appears as 0.1.
    QCOMPARE(*line.allowanceCharges.first().multiplierFactorNumeric, u"0.1"_s);
    QCOMPARE(line.priceAmount.value, u"1450.00"_s);
}

// A document with no lines builds with one empty tax total and a line count of "0". Writing it
// must fail with the "not fit to send" message and leave no file behind.
void TestBuilder::invoiceWithoutLines()
{
    Case c = simpleCase();
    c.lines.clear();
    balance(c);
    const auto built = build(c);
    QVERIFY(built.ok());
    QCOMPARE(built->invoice.lineCountNumeric, u"0"_s);
    QCOMPARE(built->invoice.taxTotals.size(), 1);
    QVERIFY(built->invoice.taxTotals.first().subtotals.isEmpty());
    QVERIFY(built->invoice.invoiceLines.isEmpty());
    // The schema wants at least one line: such a document is never written.
    QTemporaryDir dir;
    const auto written = writeBuiltInvoice(built.value(), dir.path());
    QVERIFY(!written.ok());
    QVERIFY2(written.error().message.contains(u"gönderilmeye uygun değil"_s),
             qPrintable(written.error().message));
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

// An empty uuid argument makes the builder generate an upper-case UUID without braces. It differs
// on each build and is copied into invoice.uuid.
void TestBuilder::newUuidEveryBuild()
{
    Case c = simpleCase();
    const auto a = buildInvoice(c.header, c.lines, c.parameters, QString(), styleSheet());
    const auto b = buildInvoice(c.header, c.lines, c.parameters, QString(), styleSheet());
    QVERIFY(a.ok() && b.ok());
    static const QRegularExpression uuid(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s);
    QVERIFY(uuid.match(a->uuid).hasMatch());
    QCOMPARE(a->invoice.uuid, a->uuid);
    QVERIFY(a->uuid != b->uuid);
}

void TestBuilder::fileNameAndPath_data()
{
    // The file name is the buyer number, an underscore, the invoice number and ".xml". VNO wins
    // over F_KIMLIKNO, which is used only when VNO is empty. Slashes and backslashes become
    // underscores and a leading dot becomes an underscore: "../x" gives "_._x".
    QTest::addColumn<QString>("vno");
    QTest::addColumn<QString>("kimlik");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("folderSuffix");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("company") << u"1827364511"_s << QString() << u"ABC2026000000001"_s << QString()
                             << u"1827364511_ABC2026000000001.xml"_s;
    QTest::newRow("person") << QString() << u"81134567072"_s << u"ABC2026000000001"_s << QString()
                            << u"81134567072_ABC2026000000001.xml"_s;
    QTest::newRow("firm with an identity number too")
        << u"1827364511"_s << u"81134567072"_s << u"ABC2026000000001"_s << QString()
        << u"1827364511_ABC2026000000001.xml"_s;
    QTest::newRow("folder with trailing slash")
        << u"1827364511"_s << QString() << u"A1"_s << u"/"_s << u"1827364511_A1.xml"_s;
    QTest::newRow("path in the number") << u"1827364511"_s << QString() << u"../../etc/passwd"_s << QString()
                                        << u"1827364511__._.._etc_passwd.xml"_s;
    QTest::newRow("path in the customer")
        << u"../x"_s << QString() << u"A/B\\C"_s << QString() << u"_._x_A_B_C.xml"_s;
}

void TestBuilder::fileNameAndPath()
{
    QFETCH(QString, vno);
    QFETCH(QString, kimlik);
    QFETCH(QString, number);
    QFETCH(QString, folderSuffix);
    QFETCH(QString, fileName);
    Case c = simpleCase();
    c.header.VNO = vno;
    c.header.F_KIMLIKNO = kimlik;
    c.header.FATURANO = number;
    // documentFileName works from the header alone, so it is checked even for rows that refuse to
    // build.
    QCOMPARE(documentFileName(c.header), fileName);
    auto built = build(c);
    // A VNO that does not start with a digit is refused at build time, so such a row stops after
    // the name check.
    if (!vno.isEmpty() && !vno.front().isDigit()) { // no buyer number: never built
        QVERIFY(!built.ok());
        QVERIFY2(built.error().message.contains(u"VNO sütununu düzeltiniz"_s),
                 qPrintable(built.error().message));
        return;
    }
    QVERIFY(built.ok());
    QTemporaryDir dir;
    // The nested folder does not exist yet and must be created. An optional trailing slash must
    // not produce "//" in the path.
    const QString folder = dir.filePath(u"yeni/klasör"_s) + folderSuffix; // created when missing
    const auto written = writeBuiltInvoice(built.value(), folder);
    QVERIFY2(written.ok(), qPrintable(written.ok() ? QString() : written.error().fullText()));
    QCOMPARE(written->fileName, fileName);
    QCOMPARE(written->path, dir.filePath(u"yeni/klasör/"_s) + fileName);
    QVERIFY(!written->path.contains(u"//"_s));
    // The file holds exactly the returned XML, and it is the only file in the folder.
    QCOMPARE(readFile(written->path), written->xml);
    QCOMPARE(QDir(dir.filePath(u"yeni/klasör"_s)).entryList(QDir::Files), QStringList{fileName});
}

// A regular file stands where the folder should be. The failure must be reported as a File error,
// not an Input error.
void TestBuilder::writeFailureIsAnError()
{
    const Case c = simpleCase();
    const auto built = build(c);
    QVERIFY(built.ok());
    QTemporaryDir dir;
    // The "folder" is a file: neither created nor written into.
    const QString notAFolder = dir.filePath(u"dosya"_s);
    QFile f(notAFolder);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    const auto written = writeBuiltInvoice(built.value(), notAFolder);
    QVERIFY(!written.ok());
    QCOMPARE(written.error().kind, ErrorKind::File);
}

// The builder accepts "hayır" for the copy indicator. The schema check inside writeBuiltInvoice
// then refuses it with an Input error that names cbc:CopyIndicator, and no file is written.
void TestBuilder::invalidDocumentIsNotWritten()
{
    Case c = simpleCase();
    c.header.E_BELGEDUZEN = u"hayır"_s; // CopyIndicator is a boolean
    const auto built = build(c);
    QVERIFY(built.ok());
    QTemporaryDir dir;
    const auto written = writeBuiltInvoice(built.value(), dir.path());
    QVERIFY(!written.ok());
    QCOMPARE(written.error().kind, ErrorKind::Input);
    QVERIFY2(written.error().message.contains(u"cbc:CopyIndicator"_s), qPrintable(written.error().message));
    QVERIFY2(written.error().message.startsWith(u"Fatura ABC2026000000001 gönderilmeye uygun değil."_s),
             qPrintable(written.error().message));
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

void TestBuilder::textsSurviveTheWriter()
{
    // Markup characters, quotes, line breaks, a character outside the BMP and control characters that
    // XML cannot carry (left out) come back from a parser as they went in.
    Case c = simpleCase();
    c.header.HESAP_ADI = u"A & B <Ltd> \"Şti\" 'x' \U0001F600 son"_s;
    // The characters U+0001, U+001F and U+FFFF cannot appear in XML and must be dropped. "]]>"
    // inside text must survive.
    c.header.ACIKLAMA = u"satır 1\nsatır 2\tsekme\u0001\u001F\uFFFF]]>"_s;
    c.header.E_ODEMEACIKLAMA = u"a\r\nb"_s;
    c.header.F_EPOSTA = u"x\"y@ornek.com"_s;
    // A line break in an attribute must be written as a character reference; otherwise a parser
    // would normalise it to a space.
    c.lines[0].DONUSUM_KODU = u"C\n62"_s; // an attribute with a line break
    const auto built = build(c);
    QVERIFY(built.ok());
    const QByteArray xml = writeInvoiceXml(built->invoice);
    QXmlStreamReader reader(xml);
    QStringList names, notes, unitCodes, paymentNotes;
    // readElementText consumes up to the matching end tag, so the loop sees only the elements it
    // asks for and their start tags.
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        if (reader.qualifiedName() == u"cbc:InvoicedQuantity"_s)
            unitCodes.append(reader.attributes().value(u"unitCode"_s).toString());
        else if (reader.qualifiedName() == u"cbc:Note"_s)
            notes.append(reader.readElementText());
        else if (reader.qualifiedName() == u"cbc:Name"_s)
            names.append(reader.readElementText());
        else if (reader.qualifiedName() == u"cbc:PaymentNote"_s)
            paymentNotes.append(reader.readElementText());
    }
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
    // The name appears among all cbc:Name elements, so only its presence is checked, not its
    // position.
    QVERIFY(names.contains(c.header.HESAP_ADI));
    QCOMPARE(notes.first(), u"satır 1\nsatır 2\tsekme]]>"_s);
    QCOMPARE(unitCodes.first(), u"C\n62"_s);
    QCOMPARE(paymentNotes.first(), u"a\nb"_s); // a parser reads CR LF as LF
    // &, <, > and " are escaped as entities, while ' is left alone. The character outside the BMP
    // is written as raw UTF-8 bytes, not as a character reference.
    QVERIFY(xml.contains("A &amp; B &lt;Ltd&gt; &quot;Şti&quot; 'x' \xF0\x9F\x98\x80 son"));
    QVERIFY(xml.contains("unitCode=\"C&#10;62\""));
    const Status valid = UblValidator::validateInvoice(xml);
    QVERIFY2(valid.ok(), qPrintable(fullText(valid)));
}

// The test factory that main.cpp calls; main.cpp takes ownership of the returned object and
// deletes it after running it.
QObject *newBuilderTest()
{
    return new TestBuilder;
}

#include "tst_builder.moc"
