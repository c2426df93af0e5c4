// GİB's rules run by the long-lived checker: verdicts per document and rule set, documents it cannot
// read, a document type declaration refused, the integrator's numbering, and the notice said once when
// Java or Saxon is missing or the checker breaks down; the class archive made after a batch, used by the
// next one, and dropped when Java cannot take it.
#include "DocumentTests.h"
#include "TestAwait.h"
#include "TestPaths.h"
#include "document/RuleAdvice.h"
#include "document/RulesArchive.h"
#include "document/RulesCheck.h"
#include "document/UblNamespaces.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;

namespace {

// Reads one of GİB's example invoices from the UBL-TR examples folder; a missing or unreadable
// file gives an empty array, which verdicts() rejects with its non-empty check.
QByteArray example(const QString &name)
{
    QFile f(QStringLiteral(EFATURA_UBLTR_DIR "/examples/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// GİB's commercial example with every issue date, or every unit code, replaced.
QByteArray exampleWith(const char *pattern, const QString &replacement)
{
    // The example is decoded as UTF-8, every match of the pattern is replaced, and the result is
    // encoded back, so the Turkish characters outside the matches are kept; an empty example stays
    // empty.
    return QString::fromUtf8(example(u"TicariFaturaOrnegi.xml"_s))
        .replace(QRegularExpression(QString::fromLatin1(pattern)), replacement)
        .toUtf8();
}

// Builds the namespace-free XPath of one InvoiceLine, numbered from 1 as XPath counts; for
// example, inv(3) ends in "[3]", the same form the locations in whatToFix_data use.
QString inv(int line)
{
    return u"/*[local-name()='Invoice']/*[local-name()='InvoiceLine'][%1]"_s.arg(line);
}

// Reads a stored document from the test data's document folder; like example(), an unreadable file
// gives an empty array.
QByteArray golden(const QString &name)
{
    QFile f(test::dataPath(u"document/"_s + name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Sets an environment variable for the scope of one test.
class ScopedEnv {
public:
    // The old value is read before qputenv so the destructor can put it back; m_name keeps only
    // the pointer, so the name must outlive the object, as the string literals passed here do.
    ScopedEnv(const char *name, const QByteArray &value) : m_name(name), m_old(qgetenv(name))
    {
        // m_had is kept apart from m_old because an unset variable and one set to an empty value
        // both read back empty; without it the destructor could not tell whether to restore or
        // unset.
        m_had = qEnvironmentVariableIsSet(name);
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        // Restores the exact earlier state, so later slots in the same process see the environment
        // as it was.
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    QByteArray m_old;
    bool m_had = false;
};

} // namespace

// QtTest runs the slots in declared order; the slots that need Java skip when initTestCase found
// the rules unavailable, while whatToFix, ruleSetOfDocument, integratorNumbering and
// noJavaSaysOnce run regardless.
class TestRules : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void verdicts_data();
    void verdicts();
    void unreadableDocuments_data();
    void unreadableDocuments();
    void batchGoesOnAfterUnreadable();
    void whatToFix_data();
    void whatToFix();
    void ruleSetOfDocument_data();
    void ruleSetOfDocument();
    void integratorNumbering_data();
    void integratorNumbering();
    void batchChecksAsNumbered();
    void noJavaSaysOnce();
    void brokenCheckerSaysOnce();
    void classArchive();
    void cleanupTestCase();

private:
    // Set once in initTestCase; unavailableReason() returns empty text when the checker can run.
    bool m_available = false;
    RulesChecker m_checker; // one Java process for the whole class
};

void TestRules::initTestCase()
{
    // Read before any test, so noJavaSaysOnce, which changes EFATURA_JAVA only inside its own
    // scope, does not affect this flag.
    m_available = RulesChecker::unavailableReason().isEmpty();
}

void TestRules::cleanupTestCase()
{
    // Ends the shared checker's Java process after the last slot.
    m_checker.stop();
}

// Each row pairs a document with the rule set to apply and the ordered substrings expected in the
// failure messages; an empty list means the document must pass every rule.
void TestRules::verdicts_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("earsiv");
    QTest::addColumn<QStringList>("failures"); // a text each failure's message contains, in order

    QTest::newRow("GİB's commercial example")
        << example(u"TicariFaturaOrnegi.xml"_s) << false << QStringList{};
    QTest::newRow("an e-Arşiv example with the e-Arşiv rules")
        << example(u"TEKNOLOJI_DESTEK.xml"_s) << true << QStringList{};
    // The rule set passed in picks the rules, not the document: the same e-Arşiv example passes
    // under EArsiv and fails only on its ProfileID under EFatura.
    QTest::newRow("an e-Arşiv example with the e-Fatura rules")
        << example(u"TEKNOLOJI_DESTEK.xml"_s) << false
        << QStringList{u"Geçersiz cbc:ProfileID elemanı değeri : 'EARSIVFATURA'"_s};
    QTest::newRow("a commercial invoice with the e-Arşiv rules")
        << example(u"TicariFaturaOrnegi.xml"_s) << true << QStringList{u"ProfileIDTypeEarchive"_s};
    QTest::newRow("a return on the commercial scenario")
        << example(u"IadeFaturasiOrnegi.xml"_s) << false
        << QStringList{u"Fatura tipi IADE iken fatura profili sadece TEMELFATURA"_s,
                       u"16 haneli ID değeri olan iade fatura"_s};
    QTest::newRow("a quantity without unit code")
        << example(u"TEVKIFAT.xml"_s) << false << QStringList{u"unitCode niteliğine sahip olmalıdır"_s};
    // Order matters because verdicts() compares index by index: the currency-rate failure comes
    // first, then two unitCode failures.
    QTest::newRow("foreign currency without rate")
        << example(u"ISTISNA-2.xml"_s) << false
        << QStringList{u"kur bilgisi zorunludur"_s, u"unitCode"_s, u"unitCode"_s};
    // The rules outside GİB's patterns (mode M0), on elements and on attributes.
    const QString later = QDate::currentDate().addDays(40).toString(Qt::ISODate);
    const QString ahead = u"günün tarihinden ileri bir tarih olamaz"_s;
    // later is computed from today, so the date stays 40 days ahead whenever the test runs;
    // exampleWith replaces every cbc:IssueDate, and one failure is expected for each of the two.
    QTest::newRow("issued 40 days ahead")
        << exampleWith("<cbc:IssueDate>[^<]*<", u"<cbc:IssueDate>%1<"_s.arg(later)) << false
        << QStringList{ahead, ahead};
    const QString before = u"01.01.2005 tarihinden önce bir tarih olamaz"_s;
    // The lower bound, checked the same way with a fixed 2004 date on both issue dates.
    QTest::newRow("issued in 2004") << exampleWith("<cbc:IssueDate>[^<]*<", u"<cbc:IssueDate>2004-06-01<"_s)
                                    << false << QStringList{before, before};
    QTest::newRow("unit code XYZ on every line")
        << exampleWith("unitCode=\"[^\"]*\"", u"unitCode=\"XYZ\""_s) << false
        << QStringList(8, u"Geçersiz unitCode niteliği : 'XYZ'"_s);
    QTest::newRow("the builder's withholding document")
        << golden(u"tevkifat_kodlar.xml"_s) << false << QStringList{};
    QTest::newRow("the builder's e-Arşiv on paper")
        << golden(u"earsiv_epostasiz.xml"_s) << true << QStringList{};
}

void TestRules::verdicts()
{
    if (!m_available)
        QSKIP("Saxon-HE and java are needed (scripts/setup installs them)");
    QFETCH(QByteArray, xml);
    QFETCH(bool, earsiv);
    QFETCH(QStringList, failures);
    QVERIFY(!xml.isEmpty());
    // Waits for the asynchronous check's result, so the shared checker handles the rows one after
    // another.
    const auto result = test::await(m_checker.check(xml, earsiv ? RuleSet::EArsiv : RuleSet::EFatura));
    // The ternary keeps error() from being called on a successful result, since the message
    // argument is built even when the check passes.
    QVERIFY2(result.ok(), qPrintable(result.ok() ? QString() : result.error().fullText()));
    QStringList got;
    for (const RuleFailure &f : result.value())
        got.append(f.message);
    // Counts are compared first so the index loop cannot run past either list; on mismatch the
    // joined messages show what the checker actually reported.
    QVERIFY2(got.size() == failures.size(), qPrintable(got.join(u'\n')));
    for (qsizetype i = 0; i < got.size(); ++i) {
        QVERIFY2(got.at(i).contains(failures.at(i)), qPrintable(got.at(i)));
        QVERIFY(result->at(i).location.startsWith(u"/*[local-name()='Invoice']"_s));
    }
    // ruleFailureText renders the whole list as text; it must be empty exactly when no failure was
    // expected.
    QCOMPARE(ruleFailureText(result.value()).isEmpty(), failures.isEmpty());
}

void TestRules::unreadableDocuments_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::newRow("not XML") << QByteArray("bu bir fatura değil");
    // The first 500 bytes leave elements unclosed, so the document is not well-formed.
    QTest::newRow("cut off") << example(u"TicariFaturaOrnegi.xml"_s).left(500);
    // An outside document must never make the checker read a local file.
    QTest::newRow("external entity") << QByteArray(
        "<?xml version=\"1.0\"?><!DOCTYPE Invoice [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
        "<Invoice xmlns=\"" +
        QByteArray(ubl::InvoiceNs) + "\">&e;</Invoice>");
}

void TestRules::unreadableDocuments()
{
    if (!m_available)
        QSKIP("Saxon-HE and java are needed (scripts/setup installs them)");
    QFETCH(QByteArray, xml);
    const auto result = test::await(m_checker.check(xml, RuleSet::EFatura));
    // A document the rules cannot read gives an Input error rather than a list of failures.
    QVERIFY(!result.ok());
    QCOMPARE(result.error().kind, ErrorKind::Input);
    QVERIFY2(result.error().message.contains(u"okuyamadı"_s), qPrintable(result.error().fullText()));
    QVERIFY(!result.error().fullText().contains(u"root:"_s));
    // The checker goes on with the next document.
    const auto next = test::await(m_checker.check(example(u"TicariFaturaOrnegi.xml"_s), RuleSet::EFatura));
    // A clean GİB example must still pass afterwards, showing the shared process is still usable
    // after the refused document.
    QVERIFY(next.ok() && next->isEmpty());
}

void TestRules::batchGoesOnAfterUnreadable()
{
    if (!m_available)
        QSKIP("Saxon-HE and java are needed (scripts/setup installs them)");
    // A document the rules cannot read fails on its own; the next still gets every rule.
    RulesBatch batch;
    // A DOCTYPE with no entities is enough for the rules to refuse the document, as the single
    // failure below shows.
    const QByteArray doctype =
        "<?xml version=\"1.0\"?><!DOCTYPE Invoice><Invoice xmlns=\"" + QByteArray(ubl::InvoiceNs) + "\"/>";
    // AsWritten checks the ID as it stands, unlike the default numbering that
    // batchChecksAsNumbered exercises.
    const auto unread = test::await(batch.check(doctype, RuleSet::EFatura, RulesBatch::Numbering::AsWritten));
    // Inside a batch, an unreadable document comes back as one failure rather than an error
    // result, so the batch can go on.
    QCOMPARE(unread.size(), 1);
    QVERIFY2(unread.first().message.contains(u"okuyamadı"_s), qPrintable(unread.first().message));
    const auto next = test::await(batch.check(exampleWith("unitCode=\"[^\"]*\"", u"unitCode=\"XYZ\""_s),
                                              RuleSet::EFatura, RulesBatch::Numbering::AsWritten));
    // The XYZ document's eight failures, one for each invoice line.
    QCOMPARE(next.size(), 8);
    // rulesRun() stays true and no notice is pending: refusing one document did not switch the
    // batch to the schema alone.
    QVERIFY(batch.rulesRun());
    QVERIFY(batch.takeNotice().isEmpty());
    // Each names its line and what to correct.
    for (int i = 0; i < next.size(); ++i) {
        // The line number comes from the InvoiceLine index in the location, so failure i names
        // line i+1; text() puts that line first and adds the fatura_alt column to correct.
        QCOMPARE(next.at(i).line, i + 1);
        QVERIFY2(next.at(i).text().startsWith(u"satır %1: Geçersiz unitCode"_s.arg(i + 1)),
                 qPrintable(next.at(i).text()));
        QVERIFY2(next.at(i).text().contains(u"fatura_alt tablosunun DONUSUM_KODU sütunu"_s),
                 qPrintable(next.at(i).text()));
    }
}

// Each row gives a failure's location and message, the line number explainRuleFailure must derive
// (0 when the failure is not on a line), and a substring of its advice, empty when none is
// expected.
void TestRules::whatToFix_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("fix");
    const QString inv = u"/*[local-name()='Invoice']"_s;
    QTest::newRow("a line's exemption code")
        << inv + u"/*[local-name()='InvoiceLine'][3]/*[local-name()='TaxTotal']/*[local-name()='TaxSubtotal']"
                 "/*[local-name()='TaxCategory']/*[local-name()='TaxExemptionReasonCode']"_s
        << u"Geçersiz kod"_s << 3 << u"ISTISNA_KODU"_s;
    QTest::newRow("the only line")
        << inv + u"/*[local-name()='InvoiceLine']/*[local-name()='Price']/*[local-name()='PriceAmount']"_s
        << u"x"_s << 1 << u"BIRIMFIYATIYTL"_s;
    // An attribute step below the line still resolves to the line's index, 12 here.
    QTest::newRow("an attribute of a line")
        << inv + u"/*[local-name()='InvoiceLine'][12]/*[local-name()='InvoicedQuantity']/@unitCode"_s
        << u"x"_s << 12 << u"DONUSUM_KODU"_s;
    QTest::newRow("the issue date") << inv + u"/*[local-name()='IssueDate']"_s << u"x"_s << 0
                                    << u"FATURATARIH"_s;
    QTest::newRow("the buyer's number")
        << inv + u"/*[local-name()='AccountingCustomerParty']/*[local-name()='Party']"
                 "/*[local-name()='PartyIdentification']/*[local-name()='ID']"_s
        << u"x"_s << 0 << u"VNO / F_KIMLIKNO"_s;
    // At the document root the location names no field, so the advice is chosen from the message
    // text, here pointing at the withholding code column.
    QTest::newRow("the whole document, by the rule's text")
        << inv << u"TEVKIFAT faturasında WithholdingTaxTotal zorunludur"_s << 0 << u"TEVKIFAT_KODU"_s;
    // Neither the location nor the message matches anything known, so the advice stays empty.
    QTest::newRow("nothing to say") << inv << u"Bilinmeyen kural"_s << 0 << QString();
}

void TestRules::whatToFix()
{
    QFETCH(QString, location);
    QFETCH(QString, message);
    QFETCH(int, line);
    QFETCH(QString, fix);
    // The line starts at 0 and the advice empty, so whatever the checks below see was set by
    // explainRuleFailure.
    RuleFailure f{message, location, 0, QString()};
    explainRuleFailure(f);
    QCOMPARE(f.line, line);
    QVERIFY2(fix.isEmpty() ? f.fix.isEmpty() : f.fix.contains(fix), qPrintable(f.fix));
    // A failure about the whole document that a line also reports is said once, for the line.
    RuleFailure lineLevel{message, inv(3), 0, QString()};
    const auto kept = explainedRuleFailures(
        {RuleFailure{message, u"/*[local-name()='Invoice']"_s, 0, QString()}, lineLevel});
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.first().line, 3);
}

void TestRules::ruleSetOfDocument_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("earsiv");
    QTest::newRow("e-Arşiv") << example(u"TEKNOLOJI_DESTEK.xml"_s) << true;
    QTest::newRow("commercial") << example(u"TicariFaturaOrnegi.xml"_s) << false;
    // Input with no ProfileID, or that is not XML at all, gets EFatura rather than an error.
    QTest::newRow("no profile") << QByteArray("<Invoice/>") << false;
    QTest::newRow("not XML") << QByteArray("<<<") << false;
}

void TestRules::ruleSetOfDocument()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, earsiv);
    QCOMPARE(ruleSetOf(xml) == RuleSet::EArsiv, earsiv);
}

void TestRules::integratorNumbering_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QByteArray>("expected");
    // A number of the shown form (three capital letters, four digits, nine digits) is kept; the
    // firm's own, an empty or a lower-case ID is replaced by ABC2026000000001.
    QTest::newRow("a GİB number stays") << QByteArray("SFA2026000000017") << QByteArray("SFA2026000000017");
    QTest::newRow("the firm's own number") << QByteArray("A-17") << QByteArray("ABC2026000000001");
    QTest::newRow("empty") << QByteArray() << QByteArray("ABC2026000000001");
    QTest::newRow("lower case prefix") << QByteArray("sfa2026000000017") << QByteArray("ABC2026000000001");
}

void TestRules::integratorNumbering()
{
    QFETCH(QByteArray, id);
    QFETCH(QByteArray, expected);
    // The minimal document has a second cbc:ID inside cac:Party so the test can tell that only the
    // invoice's own ID is renumbered.
    const QByteArray xml = "<Invoice><cbc:ProfileID>TICARIFATURA</cbc:ProfileID><cbc:ID>" + id +
                           "</cbc:ID><cbc:IssueDate>2026-03-10</cbc:IssueDate><cac:Party><cbc:ID>x</cbc:ID>"
                           "</cac:Party></Invoice>";
    const QByteArray numbered = numberedAsByIntegrator(xml);
    // Matching the ID together with the following IssueDate tag pins the check to the invoice's
    // own ID element.
    QVERIFY(numbered.contains("<cbc:ID>" + expected + "</cbc:ID><cbc:IssueDate>"));
    QVERIFY(numbered.contains("<cac:Party><cbc:ID>x</cbc:ID>")); // other IDs untouched
}

void TestRules::batchChecksAsNumbered()
{
    if (!m_available)
        QSKIP("Saxon-HE and java are needed (scripts/setup installs them)");
    // The firm's own number breaks GİB's number rule as written, not once the integrator numbers it.
    const QByteArray own = golden(u"efatura_firma.xml"_s).replace(">ABC2026000000001<", ">A-1<");
    RulesBatch batch;
    // No notice is pending before any document is checked.
    QVERIFY(batch.takeNotice().isEmpty());
    // With the default numbering the batch renumbers as the integrator would, so the document
    // passes; AsWritten keeps A-1 and breaks exactly one rule on cbc:ID.
    QVERIFY(test::await(batch.check(own, RuleSet::EFatura)).isEmpty());
    const auto asWritten = test::await(batch.check(own, RuleSet::EFatura, RulesBatch::Numbering::AsWritten));
    QCOMPARE(asWritten.size(), 1);
    QVERIFY2(asWritten.first().message.contains(u"cbc:ID"_s), qPrintable(asWritten.first().message));
    // rulesRun and an empty notice show the rules really ran, not the schema-only fallback.
    QVERIFY(batch.rulesRun());
    QVERIFY(batch.takeNotice().isEmpty());
}

void TestRules::noJavaSaysOnce()
{
    // Pointing EFATURA_JAVA at a path that does not exist makes the rules unavailable for this
    // scope only; ScopedEnv restores the variable on return.
    const ScopedEnv java("EFATURA_JAVA", "/yok/java");
    QVERIFY(RulesChecker::unavailableReason().contains(u"Java"_s));
    RulesBatch batch;
    // The batch knows before its first document that the rules will not run.
    QVERIFY(!batch.rulesRun());
    // Every document passes the rules it cannot check, and the user is told once.
    QVERIFY(test::await(batch.check(example(u"TEVKIFAT.xml"_s), RuleSet::EFatura)).isEmpty());
    // takeNotice hands the notice over and clears it; the second document below adds none, so the
    // user hears it once per batch.
    const QString notice = batch.takeNotice();
    QVERIFY2(notice.contains(u"yalnızca UBL-TR şemasına göre denetlendi"_s), qPrintable(notice));
    QVERIFY(notice.contains(u"Java bulunamadı"_s));
    QVERIFY(test::await(batch.check(example(u"TEVKIFAT.xml"_s), RuleSet::EFatura)).isEmpty());
    QVERIFY(batch.takeNotice().isEmpty());
}

void TestRules::brokenCheckerSaysOnce()
{
    if (!m_available)
        QSKIP("java is needed");
    // A Saxon jar that is not one: the checker cannot start, the batch goes on with the schema alone.
    QTemporaryDir dir;
    const QString jar = dir.filePath(u"Saxon-HE.jar"_s);
    QFile f(jar);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The file only needs content that is not a real jar.
    f.write("kein jar");
    f.close();
    // For this scope the checker is directed to the broken jar through EFATURA_SAXON_JAR.
    const ScopedEnv saxon("EFATURA_SAXON_JAR", jar.toUtf8());
    // A fresh checker is needed because m_checker already runs with the real jar.
    RulesChecker checker;
    const auto direct = test::await(checker.check(example(u"TEVKIFAT.xml"_s), RuleSet::EFatura));
    QVERIFY(!direct.ok());
    // Checked directly, the failed start is an Internal error whose message begins with the rules'
    // name, unlike the Input error a bad document gives.
    QCOMPARE(direct.error().kind, ErrorKind::Internal);
    QVERIFY2(direct.error().message.startsWith(u"GİB kuralları"_s), qPrintable(direct.error().fullText()));

    RulesBatch batch;
    // Before its first document the batch still expects the rules to run; only the failed start
    // turns rulesRun false.
    QVERIFY(batch.rulesRun());
    QVERIFY(test::await(batch.check(example(u"TEVKIFAT.xml"_s), RuleSet::EFatura)).isEmpty());
    QVERIFY(!batch.rulesRun());
    // The notice says the rules could not be checked and that only the schema was applied; taking
    // it clears it, so the next document adds nothing.
    const QString notice = batch.takeNotice();
    QVERIFY2(notice.contains(u"denetlenemedi"_s) && notice.contains(u"yalnızca UBL-TR şemasına"_s),
             qPrintable(notice));
    QVERIFY(test::await(batch.check(example(u"TEVKIFAT.xml"_s), RuleSet::EFatura)).isEmpty());
    QVERIFY(batch.takeNotice().isEmpty());
}

void TestRules::classArchive()
{
    // An empty checkerJar() means the compiled checker is absent, and then no archive can be made.
    if (!m_available || RulesChecker::checkerJar().isEmpty())
        QSKIP("java and the compiled checker are needed");
    QTemporaryDir cache;
    // Pointing XDG_CACHE_HOME at a temporary folder keeps the archive and the planted old ones out
    // of the user's cache, as the startsWith check confirms.
    const ScopedEnv cacheHome("XDG_CACHE_HOME", cache.path().toUtf8());
    // The path is derived from the Java program and both jars, so it names the archive this setup
    // would use.
    const QString archive = rulesarchive::pathFor(RulesChecker::javaProgram(),
                                                  {RulesChecker::saxonJar(), RulesChecker::checkerJar()});
    QVERIFY(archive.startsWith(cache.path()));
    // Archives of earlier Javas or jars: one made long ago goes when this one is made, a recent one stays.
    const QString folder = QFileInfo(archive).absolutePath();
    QVERIFY(QDir().mkpath(folder));
    // Writes a four-byte file with an archive-like name and sets its modification time the given
    // number of days back; false if any step fails.
    const auto earlier = [&folder](const QString &name, int daysAgo) {
        QFile f(folder + u'/' + name);
        return f.open(QIODevice::WriteOnly) && f.write("eski") == 4 && f.flush() &&
               f.setFileTime(QDateTime::currentDateTime().addDays(-daysAgo),
                             QFileDevice::FileModificationTime);
    };
    // The 40-day-old file must be removed when the new archive is made; the 3-day-old one must
    // stay.
    QVERIFY(earlier(u"kurallar-0000000000000001.jsa"_s, 40));
    QVERIFY(earlier(u"kurallar-0000000000000002.jsa"_s, 3));
    const QByteArray document = example(u"TEVKIFAT.xml"_s);
    // Runs one check and collects its messages; an error becomes the single message HATA, so a
    // failed check can never equal the expected list.
    const auto verdict = [&document](RulesChecker &checker) {
        const auto checked = test::await(checker.check(document, RuleSet::EFatura));
        QStringList texts;
        for (const RuleFailure &f : checked.valueOr(QList<RuleFailure>{{u"HATA"_s, {}, 0, {}}}))
            texts.append(f.message);
        return texts;
    };

    // The first batch starts without an archive; as it ends, the archive is made in the background.
    QStringList expected;
    {
        // The checker lives in its own block so its destructor ends the batch, which is when the
        // archive is made.
        RulesChecker first;
        expected = verdict(first);
        QVERIFY(!expected.isEmpty() && !expected.contains(u"HATA"_s));
        QVERIFY(!first.usesArchive());
    }
    // Allows up to two minutes for the background archive; QTRY keeps processing events while it
    // waits.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(archive), 120000);
    // Making the archive removed the 40-day-old file and kept the 3-day-old one.
    QVERIFY(!QFileInfo::exists(folder + u"/kurallar-0000000000000001.jsa"_s));
    QVERIFY(QFileInfo::exists(folder + u"/kurallar-0000000000000002.jsa"_s));

    // The next batch maps it and gives the same answers.
    {
        RulesChecker second;
        QCOMPARE(verdict(second), expected);
        // usesArchive shows the second process started from the archive, and its answers still
        // match.
        QVERIFY(second.usesArchive());
    }

    // An archive cut short makes Java fail: the checker starts again without it and drops it; it is not made
    // again at once (a Java that fails on every archive would start twice in every batch).
    QFile cut(archive);
    // The archive is truncated to 100000 bytes.
    QVERIFY(cut.open(QIODevice::ReadWrite));
    QVERIFY(cut.resize(100000));
    cut.close();
    {
        RulesChecker third;
        QCOMPARE(verdict(third), expected);
        QVERIFY(!third.usesArchive());
        // After Java failed on the damaged archive, the checker restarted without it and deleted
        // it.
        QVERIFY(!QFileInfo::exists(archive));
    }
    // Not in a block, so stop() can be called before the final wait: even after the process ends,
    // the archive must not have been made again.
    RulesChecker fourth;
    QCOMPARE(verdict(fourth), expected);
    QVERIFY(!fourth.usesArchive());
    fourth.stop();
    // Half a second lets any background archive step show up before the last check.
    QTest::qWait(500);
    QVERIFY(!QFileInfo::exists(archive));
}

// Returns a new TestRules for the test runner; the caller owns it.
QObject *newRulesTest()
{
    return new TestRules;
}

#include "tst_rules.moc"
