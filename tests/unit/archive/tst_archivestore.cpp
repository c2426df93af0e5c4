// The archive folder without the integrator: manifest lines as sha256sum writes and reads them, whole
// files listed once however many stores keep them, a line cut off by a dead writer, the leftovers of
// killed runs, the record of complete runs and what is read from a document's XML.
#include "TestAwait.h"
#include "common/Files.h"
#include "workflows/ArchiveRun.h"
#include "workflows/ArchiveStore.h"

#include <QDir>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>
#include <sys/time.h>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using efatura::test::await;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

const QString kHash = u"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"_s;

} // namespace

class TestArchiveStore : public QObject {
    Q_OBJECT

private slots:
    void manifestLines_data();
    void manifestLines();
    void relativePaths();
    void fileIsListedOnceWhoeverKeepsIt();
    void lineCutOffByADeadWriterIsTakenAway();
    void leftoversOfGoneRunsAreRemoved();
    void latestCompleteRunIsKept();
    void invoiceXml_data();
    void invoiceXml();
};

void TestArchiveStore::manifestLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("path"); // empty: not a checksum line
    const QByteArray hash = kHash.toLatin1();
    QTest::newRow("text mode") << hash + "  2024/03/gelen/A.xml" << u"2024/03/gelen/A.xml"_s;
    QTest::newRow("binary mode") << hash + " *2024/03/gelen/A.pdf" << u"2024/03/gelen/A.pdf"_s;
    QTest::newRow("upper-case hex") << hash.toUpper() + "  a.xml" << u"a.xml"_s;
    QTest::newRow("carriage return") << hash + "  a.xml\r" << u"a.xml"_s;
    QTest::newRow("one space") << hash + " a.xml" << QString();
    QTest::newRow("short hash") << hash.left(63) + "  a.xml" << QString();
    QTest::newRow("not hex") << "g" + hash.mid(1) + "  a.xml" << QString();
    QTest::newRow("no path") << hash + "  " << QString();
    QTest::newRow("leaves the folder") << hash + "  2024/../../etc/passwd" << QString();
    QTest::newRow("absolute") << hash + "  /etc/passwd" << QString();
    QTest::newRow("backslash") << hash + "  2024\\03\\a.xml" << QString();
}

void TestArchiveStore::manifestLines()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, path);
    const auto entry = parseManifestLine(line);
    QCOMPARE(entry.has_value(), !path.isEmpty());
    if (!entry)
        return;
    QCOMPARE(entry->path, path);
    QCOMPARE(entry->sha256, kHash.toLatin1());
    // Written back in sha256sum's own text form.
    QCOMPARE(manifestLine(*entry), kHash.toLatin1() + "  " + path.toUtf8() + '\n');
}

void TestArchiveStore::relativePaths()
{
    QCOMPARE(archiveRelativePath(ArchiveKind::GidenEfatura, QDate(2024, 3, 5), u"ABC-1"_s, u"xml"_s),
             u"2024/03/giden-efatura/ABC-1.xml"_s);
    QCOMPARE(archiveRelativePath(ArchiveKind::GidenEarsiv, QDate(2025, 12, 31), u"ABC-1"_s, u"pdf"_s),
             u"2025/12/giden-earsiv/ABC-1.pdf"_s);
    QCOMPARE(archiveRelativePath(ArchiveKind::Gelen, QDate(2024, 1, 1), u"ABC-1"_s, u"xml"_s),
             u"2024/01/gelen/ABC-1.xml"_s);
}

// Two stores on one folder stand for two workstations: the second finds the first's line when it comes
// to list the same document, and leaves the first's file as it was.
void TestArchiveStore::fileIsListedOnceWhoeverKeepsIt()
{
    QTemporaryDir dir;
    ArchiveStore first(dir.path()), second(dir.path());
    QVERIFY(first.open().ok());
    QVERIFY(second.open().ok());
    const QString path = u"2024/03/gelen/ABC-1.xml"_s;
    const auto a = await(first.keep(path, "<first/>"));
    QVERIFY(a.ok());
    QCOMPARE(a.value(), ArchiveStore::Kept::Added);
    // The same document filed under another month is still the same document.
    const auto b = await(second.keep(u"2024/04/gelen/abc-1.xml"_s, "<second/>"));
    QVERIFY(b.ok());
    QCOMPARE(b.value(), ArchiveStore::Kept::AlreadyListed);
    QCOMPARE(second.listedPath(ArchiveKind::Gelen, u"abc-1"_s, u"xml"_s), path);
    QCOMPARE(readAll(joinPath(dir.path(), path)), QByteArray("<first/>"));
    QVERIFY(!QFileInfo::exists(joinPath(dir.path(), u"2024/04"_s)));
    QCOMPARE(readAll(joinPath(dir.path(), kManifestName)),
             sha256Hex("<first/>") + "  " + path.toUtf8() + '\n');
    QVERIFY(!QFileInfo::exists(joinPath(dir.path(), u".kilit"_s)));

    // A store opened later reads what is listed.
    ArchiveStore third(dir.path());
    QVERIFY(third.open().ok());
    QCOMPARE(third.listedCount(), 1);
    QCOMPARE(third.listedPath(ArchiveKind::Gelen, u"ABC-1"_s, u"xml"_s), path);
    QVERIFY(third.listedPath(ArchiveKind::Gelen, u"ABC-1"_s, u"pdf"_s).isEmpty());
}

void TestArchiveStore::lineCutOffByADeadWriterIsTakenAway()
{
    QTemporaryDir dir;
    const QByteArray whole = kHash.toLatin1() + "  2024/03/gelen/A.xml\n";
    writeAll(joinPath(dir.path(), kManifestName), whole + kHash.toLatin1().left(20));
    const auto before = ArchiveStore::readManifest(dir.path());
    QVERIFY(before.ok());
    QCOMPARE(before->entries.size(), 1);
    QVERIFY(before->badLines.isEmpty()); // a cut-off last line is not a damaged one

    ArchiveStore store(dir.path());
    QVERIFY(store.open().ok());
    QVERIFY(await(store.keep(u"2024/03/gelen/B.xml"_s, "<b/>")).ok());
    QCOMPARE(readAll(joinPath(dir.path(), kManifestName)),
             whole + sha256Hex("<b/>") + "  2024/03/gelen/B.xml\n");
}

void TestArchiveStore::leftoversOfGoneRunsAreRemoved()
{
    QTemporaryDir dir;
    const QString temp = joinPath(dir.path(), u".gecici"_s);
    const QString host = safeFileName(QSysInfo::machineHostName());
    // A process of this host that is gone (pid numbers stop far below this one), another host's old run
    // and another host's run of now.
    const QString dead = joinPath(temp, host + u"_999999999_1"_s);
    const QString oldElsewhere = joinPath(temp, u"baska-makine_42_1"_s);
    const QString running = joinPath(temp, u"baska-makine_43_1"_s);
    for (const QString &d : {dead, oldElsewhere, running})
        writeAll(joinPath(d, u"1.part"_s), "yarım");
    const timeval threeDaysAgo[2] = {{time(nullptr) - 3 * 24 * 3600, 0}, {time(nullptr) - 3 * 24 * 3600, 0}};
    QCOMPARE(::utimes(QFile::encodeName(oldElsewhere).constData(), threeDaysAgo), 0);

    {
        ArchiveStore store(dir.path());
        QVERIFY(store.open().ok());
        QVERIFY(!QFileInfo::exists(dead));
        QVERIFY(!QFileInfo::exists(oldElsewhere));
        QVERIFY(QFileInfo::exists(running));
        QCOMPARE(QDir(temp).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2); // and its own
    }
    QCOMPARE(QDir(temp).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{u"baska-makine_43_1"_s});
}

void TestArchiveStore::latestCompleteRunIsKept()
{
    QTemporaryDir dir;
    QVERIFY(!lastCompleteArchive(dir.path()));
    ArchiveStore store(dir.path());
    QVERIFY(store.open().ok());
    const QDateTime at(QDate(2024, 3, 6), QTime(1, 0));
    QVERIFY(await(store.markComplete({QDate(2024, 3, 1), QDate(2024, 3, 5), at})).ok());
    // An older range archived later does not move the date back.
    QVERIFY(await(store.markComplete({QDate(2023, 1, 1), QDate(2023, 1, 31), at.addDays(1)})).ok());
    const auto mark = lastCompleteArchive(dir.path());
    QVERIFY(mark);
    QCOMPARE(mark->to, QDate(2024, 3, 5));
    QCOMPARE(mark->from, QDate(2024, 3, 1));
    QCOMPARE(mark->finished, at);
}

void TestArchiveStore::invoiceXml_data()
{
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QDate>("issued");
    const QByteArray head =
        "<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\" "
        "xmlns:cbc=\"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2\">";
    QTest::newRow("UBL") << head + "<cbc:ID>ABC2024000000001</cbc:ID><cbc:UUID> ABC-1 </cbc:UUID>"
                                   "<cbc:IssueDate>2024-03-05</cbc:IssueDate></Invoice>"
                         << true << u"ABC-1"_s << QDate(2024, 3, 5);
    QTest::newRow("latin-5") << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-9\"?>") + head +
                                    "<cbc:Note>\xDE\xFD</cbc:Note><cbc:UUID>X</cbc:UUID></Invoice>"
                             << true << u"X"_s << QDate();
    QTest::newRow("nested dates are not the document's")
        << head + "<cac:X xmlns:cac=\"c\"><cbc:IssueDate>2020-01-01</cbc:IssueDate></cac:X></Invoice>" << true
        << QString() << QDate();
    QTest::newRow("cut off") << head + "<cbc:UUID>ABC" << false << QString() << QDate();
    QTest::newRow("HTML page") << QByteArray("<html><body>Bakım<br></body></html>") << false << QString()
                               << QDate();
}

void TestArchiveStore::invoiceXml()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, readable);
    QFETCH(QString, uuid);
    QFETCH(QDate, issued);
    const auto facts = readInvoiceXml(xml);
    QCOMPARE(facts.ok(), readable);
    if (!facts)
        return;
    QCOMPARE(facts->uuid, uuid);
    QCOMPARE(facts->issueDate, issued);
}

QTEST_GUILESS_MAIN(TestArchiveStore)
#include "tst_archivestore.moc"
