// The UBL-TR schema check that guards every document before it is sent (and the sandbox on receipt).
#include "DocumentTests.h"
#include "TestPaths.h"
#include "document/UblValidator.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;

namespace {

// Stops the whole run with qFatal when the file cannot be read, so a missing example is never
// taken for an invalid document.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return f.readAll();
}

QByteArray example(const QString &name)
{
    return readFile(QStringLiteral(EFATURA_UBLTR_DIR "/examples/") + name);
}

// Line (1-based) of the first occurrence of the text.
int lineOf(const QByteArray &document, const QByteArray &text)
{
    // Counts the newlines before the first match, so text on the first line gives 1; absent text
    // gives -1.
    const qsizetype at = document.indexOf(text);
    return at < 0 ? -1 : int(document.left(at).count('\n')) + 1;
}

} // namespace

class TestUblValidator : public QObject {
    Q_OBJECT

private slots:
    void examplesValidate_data();
    void examplesValidate();
    void firstErrorNamed_data();
    void firstErrorNamed();
    void notXml_data();
    void notXml();
    void lineBeyond65535();
    void missingFile();
    void manyThreads();
    void noExternalEntities();
};

void TestUblValidator::examplesValidate_data()
{
    QTest::addColumn<QString>("file");
    const QStringList files =
        QDir(QStringLiteral(EFATURA_UBLTR_DIR "/examples")).entryList({u"*.xml"_s}, QDir::Files);
    // Demanding at least 13 examples makes an empty or wrong folder fail instead of producing no
    // rows.
    QVERIFY(files.size() >= 13);
    for (const QString &f : files)
        QTest::newRow(f.toUtf8().constData()) << f;
}

void TestUblValidator::examplesValidate()
{
    QFETCH(QString, file);
    const Status s = UblValidator::validateInvoice(example(file));
    QVERIFY2(s.ok(), qPrintable(s.ok() ? QString() : s.error().fullText()));
}

void TestUblValidator::firstErrorNamed_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QByteArray>("lineOfText"); // the error's line is the line of this text after the change
    QTest::addColumn<QString>("element");
    QTest::addColumn<QString>("turkish");
    QTest::addColumn<QString>("words");

    QTest::newRow("bad date")
        << "<cbc:IssueDate>2009-01-05</cbc:IssueDate>"_ba
        << "<cbc:IssueDate>05.01.2009</cbc:IssueDate>"_ba
        << "<cbc:IssueDate>05.01.2009"_ba << u"cbc:IssueDate"_s << u"geçersiz değer"_s
        << u"Element 'cbc:IssueDate': '05.01.2009' is not a valid value of the atomic type 'xs:date'."_s;
    // With UUID gone, the validator meets IssueDate where UUID was expected, so the error names
    // IssueDate and its line.
    QTest::newRow("missing uuid") << "<cbc:UUID>F47AC10B-58CC-4372-A567-0E02B2C3D479</cbc:UUID>"_ba
                                  << ""_ba
                                  << "<cbc:IssueDate>2009-01-05"_ba << u"cbc:IssueDate"_s << u"beklenmiyor"_s
                                  << u"Expected is ( cbc:UUID )."_s;
    // The start tag becomes a whole element plus an opening <x>; firstErrorNamed renames the old
    // close tag so the document stays well-formed and the first error is the comma value.
    QTest::newRow("comma decimal") << "<cbc:PayableAmount currencyID=\"TRY\">"_ba
                                   << "<cbc:PayableAmount currencyID=\"TRY\">1,5</cbc:PayableAmount><x>"_ba
                                   << "1,5</cbc:PayableAmount>"_ba << u"cbc:PayableAmount"_s
                                   << u"geçersiz değer"_s << u"'1,5' is not a valid value"_s;
    QTest::newRow("missing currency") << "<cbc:PayableAmount currencyID=\"TRY\">"_ba
                                      << "<cbc:PayableAmount>"_ba
                                      << "<cbc:PayableAmount>"_ba << u"cbc:PayableAmount"_s
                                      << u"zorunlu bir öznitelik eksik"_s << u"currencyID"_s;
    // Removing the only child leaves ExtensionContent empty, which the schema refuses.
    QTest::newRow("empty extension content") << "<n4:auto-generated_for_wildcard/>"_ba
                                             << ""_ba
                                             << "<ext:ExtensionContent>"_ba << u"ext:ExtensionContent"_s
                                             << u"alt öğe eksik"_s << u"Missing child element"_s;
}

void TestUblValidator::firstErrorNamed()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QByteArray, lineOfText);
    QFETCH(QString, element);
    QFETCH(QString, turkish);
    QFETCH(QString, words);

    QByteArray doc = example(u"TicariFaturaOrnegi.xml"_s);
    const qsizetype at = doc.indexOf(from);
    QVERIFY(at >= 0);
    doc.replace(at, from.size(), to);
    if (to.endsWith("<x>")) // keep the document well-formed after a replaced start tag
        doc.replace(doc.indexOf("</cbc:PayableAmount>", at + to.size()), 20, "</x>");

    const Status s = UblValidator::validateInvoice(doc);
    QVERIFY(!s.ok());
    const Error &e = s.error();
    QCOMPARE(e.kind, ErrorKind::Input);
    // The error's code holds its 1-based line, compared with lineOf in the changed document.
    QCOMPARE(e.code, lineOf(doc, lineOfText));
    // The message starts with a fixed text holding the line and the prefixed element name, then
    // gives the reason; the parser's English wording goes in detail.
    QVERIFY2(e.message.startsWith(
                 u"Belge UBL-TR 1.2.1 şemasına uymuyor (satır %1, %2): "_s.arg(e.code).arg(element)),
             qPrintable(e.message));
    QVERIFY2(e.message.contains(turkish), qPrintable(e.message));
    QVERIFY2(e.detail.contains(words), qPrintable(e.detail));
    // Namespace URIs never appear in the detail.
    QVERIFY2(!e.detail.contains(u"urn:oasis"_s), qPrintable(e.detail));
}

void TestUblValidator::notXml_data()
{
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("line");

    QTest::newRow("empty") << QByteArray() << u"Belge boş: doğrulanacak XML yok"_s << 0;
    QTest::newRow("blanks") << "  \r\n\t"_ba << u"Belge boş: doğrulanacak XML yok"_s << 0;
    QTest::newRow("broken") << "<?xml version=\"1.0\"?>\n<Invoice>\n<a></b>\n</Invoice>"_ba
                            << u"Belge okunamadı: XML yapısı bozuk (satır 3)"_s << 3;
    QTest::newRow("text") << "Hata: servis kapalı"_ba << u"Belge okunamadı: XML yapısı bozuk (satır 1)"_s
                          << 1;
    // Well-formed XML with another root element is a schema error on the root's line, 2 here.
    QTest::newRow("other root")
        << "<?xml version=\"1.0\"?>\n<CreditNote/>"_ba
        << u"Belge UBL-TR 1.2.1 şemasına uymuyor (satır 2, CreditNote): belge bir UBL-TR "
           u"faturası değil"_s
        << 2;
}

void TestUblValidator::notXml()
{
    QFETCH(QByteArray, document);
    QFETCH(QString, message);
    QFETCH(int, line);
    const Status s = UblValidator::validateInvoice(document);
    QVERIFY(!s.ok());
    QCOMPARE(s.error().message, message);
    QCOMPARE(s.error().code, line);
    QCOMPARE(s.error().kind, ErrorKind::Input);
}

void TestUblValidator::lineBeyond65535()
{
    QByteArray doc = example(u"TicariFaturaOrnegi.xml"_s);
    // 70000 newlines in a Note push every later line past 65535.
    const QByteArray note = "<cbc:Note>" + QByteArray(70000, '\n') + "</cbc:Note>";
    doc.replace("<cbc:DocumentCurrencyCode>", note + "<cbc:DocumentCurrencyCode>");
    // A non-number in LineCountNumeric puts the first error after the note; the reported line must
    // exceed 70000 rather than wrap at 65536.
    doc.replace("<cbc:LineCountNumeric>8<", "<cbc:LineCountNumeric>sekiz<");
    const Status s = UblValidator::validateInvoice(doc);
    QVERIFY(!s.ok());
    QCOMPARE(s.error().code, lineOf(doc, "<cbc:LineCountNumeric>sekiz"));
    QVERIFY(s.error().code > 70000);
}

void TestUblValidator::missingFile()
{
    // A file that cannot be opened is a File error naming the path; a real example file validates.
    const Status s = UblValidator::validateInvoiceFile(u"/nonexistent/fatura.xml"_s);
    QVERIFY(!s.ok());
    QCOMPARE(s.error().kind, ErrorKind::File);
    QVERIFY(s.error().message.contains(u"/nonexistent/fatura.xml"_s));
    QVERIFY(
        UblValidator::validateInvoiceFile(QStringLiteral(EFATURA_UBLTR_DIR "/examples/TEVKIFAT.xml")).ok());
}

void TestUblValidator::manyThreads()
{
    const QByteArray good = example(u"TicariFaturaOrnegi.xml"_s);
    QByteArray bad = good;
    bad.replace("<cbc:IssueDate>2009-01-05<", "<cbc:IssueDate>dün<");
    const int expectedLine = lineOf(bad, "<cbc:IssueDate>dün");
    // Four threads run 40 checks each, alternating good and bad by the parity of i + t, so valid
    // and invalid documents are checked at the same time; every wrong verdict or wrong line adds
    // to the atomic count.
    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                const bool valid = (i + t) % 2 == 0;
                const Status s = UblValidator::validateInvoice(valid ? good : bad);
                if (s.ok() != valid || (!valid && s.error().code != expectedLine))
                    ++wrong;
            }
        });
    for (std::thread &t : threads)
        t.join();
    QCOMPARE(wrong.load(), 0);
}

void TestUblValidator::noExternalEntities()
{
    // An entity pointing at a local file must neither be read into the document nor crash the check.
    QTemporaryDir dir;
    QFile secret(dir.filePath(u"secret.txt"_s));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("GIZLI");
    secret.close();
    QByteArray doc = example(u"TicariFaturaOrnegi.xml"_s);
    // The DOCTYPE goes right after the XML declaration, before the root element.
    const qsizetype afterDecl = doc.indexOf("?>") + 2;
    doc.insert(afterDecl, "\n<!DOCTYPE Invoice [<!ENTITY s SYSTEM \"file://" +
                              dir.filePath(u"secret.txt"_s).toUtf8() + "\">]>");
    // The entity is used only in LineCountNumeric; the check must fail and no error text may carry
    // the file's content.
    doc.replace("<cbc:LineCountNumeric>8<", "<cbc:LineCountNumeric>&s;<");
    const Status s = UblValidator::validateInvoice(doc);
    QVERIFY(!s.ok());
    QVERIFY2(!s.error().fullText().contains(u"GIZLI"_s), qPrintable(s.error().fullText()));
}

QObject *newUblValidatorTest()
{
    // Returns a new TestUblValidator for the test runner; the caller owns it.
    return new TestUblValidator;
}

#include "tst_ublvalidator.moc"
