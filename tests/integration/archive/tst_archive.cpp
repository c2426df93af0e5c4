// efatura-cli archive against the sandbox and the database: the sent e-Fatura and e-Arşiv documents and
// the accepted incoming ones, their XML and PDF kept whole with a manifest sha256sum reads; a run killed
// in the middle and finished by the next, a second run that fetches nothing, two workstations on one
// folder, --verify and --export.
#include "TestCli.h"
#include "TestDatabase.h"
#include "TestPaths.h"
#include "TestSandbox.h"
#include "common/Files.h"
#include "common/Zip.h"
#include "workflows/ArchiveManifest.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using efatura::test::TestDatabase;
using efatura::test::TestSandbox;

namespace {

// One document the archive must hold: the folder its kind is kept in, the integrator's uuid, the
// issue date that picks its year and month folder, and the XML bytes the sandbox returned, which
// checkWhole compares byte for byte with the archived copy.
struct Expected {
    QString kind; // giden-efatura, giden-earsiv, gelen
    QString uuid;
    QDate issued;
    QByteArray xml;

    // Builds the path relative to the archive folder as year/month/kind/uuid.extension, with the
    // month padded to two digits; for example, an incoming document issued in March with uuid U
    // and extension pdf gives "<year>/03/gelen/U.pdf".
    QString path(const QString &extension) const
    {
        return u"%1/%2/%3/%4.%5"_s.arg(issued.year())
            .arg(issued.month(), 2, 10, QLatin1Char('0'))
            .arg(kind, uuid, extension);
    }
};

// An unreadable or missing file gives an empty array, so it compares unequal to any expected XML,
// fails the "%PDF" check and yields no manifest lines.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// `sha256sum -c --strict` in the folder: its exit code and what it said.
QPair<int, QString> sha256sumCheck(const QString &folder)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    // --quiet prints only the failing files and --strict makes malformed manifest lines count as
    // failures, so exit code 0 means every listed file is present with its sum.
    p.start(u"sha256sum"_s, {u"-c"_s, u"--strict"_s, u"--quiet"_s, kManifestName});
    // A run that has not ended within 60 s is reported as exit code -1 with its own message, so
    // the callers' checks for code 0 fail.
    if (!p.waitForFinished(60000))
        return {-1, u"sha256sum did not finish"_s};
    // Both streams are joined so that the failure message shows what sha256sum complained about.
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
}

QStringList manifestPaths(const QString &folder)
{
    QStringList paths;
    // Lines that parseManifestLine does not accept are skipped; the paths keep the manifest's
    // order, so duplicates survive for checkWhole to count.
    for (const QByteArray &line : readAll(joinPath(folder, kManifestName)).split('\n'))
        if (const auto e = parseManifestLine(line))
            paths.append(e->path);
    return paths;
}

// The files of the folder that are not the manifest, its lock or its record of complete runs.
QStringList filesIn(const QString &folder)
{
    QStringList files;
    // Hidden files are walked too, so a leftover dot file in the tree shows up as an unexpected
    // entry; only the manifest and .son-tam-arsiv are left out.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // Paths are made relative with '/' separators so they match the form of Expected::path.
        const QString relative = QDir(folder).relativeFilePath(it.next());
        if (relative != kManifestName && relative != u".son-tam-arsiv"_s)
            files.append(relative);
    }
    // Sorted so that it can be compared with a sorted expected list.
    files.sort();
    return files;
}

} // namespace

// The cases share the documents sent once in initTestCase; init gives each case a fresh archive
// folder and settings file, so runs of one case never see files left by another.
class TestArchive : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void killedRunIsFinishedByTheNext();
    void verifyNamesAlteredAndMissingFiles();
    void twoWorkstationsShareOneFolder();
    void exportHoldsTheRangeWithItsManifest();
    void scheduledRunCanBeSwitchedOff();

private:
    QString settingsFor(const QString &folder, bool afterSend = true);
    QProcess *start(const QString &settings);
    test::CliRun archive(const QString &settings);
    void checkWhole(const QString &folder);

    TestDatabase m_db{u"archive"_s};
    TestSandbox m_sandbox;
    QTemporaryDir m_dir;
    QList<Expected> m_expected;
    QString m_folder;
    QString m_settings;
    QDate m_from, m_to;
    // m_run numbers the archive folders and m_files the settings files, so each case and each
    // workstation gets a name of its own.
    int m_run = 0;
    int m_files = 0;
    // Owns the processes that start launches for the life of the test object, so the raw pointers
    // it hands out stay valid after the case returns.
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

void TestArchive::initTestCase()
{
    // Without the database, every case is skipped at once instead of failing one by one.
    if (!TestDatabase::available())
        QSKIP("needs the database that scripts/test starts");
    QVERIFY(m_db.create().ok());
    QVERIFY2(m_sandbox.start(), qPrintable(m_sandbox.errorString()));
    const auto c = TestSandbox::demoCredentials();
    // The sandbox's demo login is stored in the parametreler table.
    QVERIFY(TestDatabase::exec(u"INSERT INTO parametreler (E_KULLANICIKODU, E_KULLANICIADI, E_PAROLA) "
                               u"VALUES (:k, :u, :p)"_s,
                               {{u":k"_s, c.CorporateCode}, {u":u"_s, c.LoginName}, {u":p"_s, c.Password}})
                .ok());

    // Sent today, issued today and in an earlier month; the integrator lists them by the day it took them.
    const QDate today = QDate::currentDate();
    // Four sent documents: e-Fatura and e-Arşiv, each issued today and 40 days ago; all were taken
    // by the integrator today, and the expected XML is the copy the sandbox holds.
    for (const bool earsiv : {false, true})
        for (const QDate &issued : {today, today.addDays(-40)}) {
            const TestSandbox::Sent s = m_sandbox.sendSample(earsiv, 2, issued);
            QVERIFY2(!s.uuid.isEmpty(), "the sandbox refused a sample");
            const QByteArray held = m_sandbox.document(s.uuid).value(u"xml"_s).toString().toUtf8();
            m_expected.append({earsiv ? u"giden-earsiv"_s : u"giden-efatura"_s, s.uuid, issued, held});
        }
    // Two of the four incoming invoices accepted here (issued 1 and 10 days ago); the others are not kept.
    const QJsonArray incoming = m_sandbox.documents(u"incoming"_s);
    QCOMPARE(incoming.size(), 4);
    for (const QJsonValue &v : incoming) {
        const QJsonObject o = v.toObject();
        const QDate issued = QDate::fromString(o.value(u"issueDate"_s).toString(), Qt::ISODate);
        const qint64 age = issued.daysTo(today);
        // Only the invoices issued 1 and 10 days ago are put into gelen_uid; the other two are not
        // added to the expected list.
        if (age != 1 && age != 10)
            continue;
        const QString uid = o.value(u"uuid"_s).toString();
        QVERIFY(
            TestDatabase::exec(u"INSERT INTO gelen_uid (GELEN_UID) VALUES (:u)"_s, {{u":u"_s, uid}}).ok());
        m_expected.append(
            {u"gelen"_s, uid, issued, m_sandbox.document(uid).value(u"xml"_s).toString().toUtf8()});
    }
    // Four sent plus two accepted incoming, so a complete archive lists 12 files, an XML and a PDF
    // for each.
    QCOMPARE(m_expected.size(), 6);
    // Starting 45 days back covers the documents issued 40 days ago.
    m_from = today.addDays(-45);
    m_to = today;
}

void TestArchive::init()
{
    // Clears latency left by an earlier case, which would otherwise slow every later run.
    m_sandbox.clearFaults();
    m_folder = m_dir.filePath(u"arsiv%1"_s.arg(++m_run));
    m_settings = settingsFor(m_folder);
}

QString TestArchive::settingsFor(const QString &folder, bool afterSend)
{
    Settings s = m_sandbox.settings(30);
    s.database = m_db.settings();
    s.archive.folder = folder;
    s.archive.afterSend = afterSend;
    s.archive.incomingFolder = m_dir.filePath(u"eski-gelen"_s);
    s.paths.programFolder = m_dir.filePath(u"program"_s);
    s.update.enabled = false;
    const QString path = m_dir.filePath(u"efatura%1.ini"_s.arg(++m_files));
    // QVERIFY returns void on failure, so it is wrapped in a lambda inside this QString function;
    // a failed save is recorded and the path is still returned.
    [&] { QVERIFY(s.save(path).ok()); }();
    return path;
}

QProcess *TestArchive::start(const QString &settings)
{
    // Starts the run without waiting, for the cases that kill it midway or run two at once; the
    // arguments are the same as archive's.
    auto p = std::make_unique<QProcess>();
    p->start(test::binaryPath(u"bin/efatura-cli"_s),
             {u"--settings"_s, settings, u"--json"_s, u"archive"_s, u"--from"_s, m_from.toString(Qt::ISODate),
              u"--to"_s, m_to.toString(Qt::ISODate)});
    m_processes.push_back(std::move(p));
    return m_processes.back().get();
}

test::CliRun TestArchive::archive(const QString &settings)
{
    // Runs synchronously through runCli and returns its exit code and output.
    return test::runCli(settings, {u"--json"_s, u"archive"_s, u"--from"_s, m_from.toString(Qt::ISODate),
                                   u"--to"_s, m_to.toString(Qt::ISODate)});
}

// Every document once, XML as the integrator holds it and PDF, listed once each; sha256sum agrees; no
// file in the folder that the manifest does not list.
void TestArchive::checkWhole(const QString &folder)
{
    const QStringList listed = manifestPaths(folder);
    // Two entries per document; 602 then rejects a path listed twice.
    QCOMPARE(listed.size(), 2 * m_expected.size());
    QCOMPARE(QSet<QString>(listed.begin(), listed.end()).size(), listed.size());
    QStringList expected;
    for (const Expected &e : std::as_const(m_expected)) {
        expected << e.path(u"xml"_s) << e.path(u"pdf"_s);
        QCOMPARE(readAll(joinPath(folder, e.path(u"xml"_s))), e.xml);
        QVERIFY(readAll(joinPath(folder, e.path(u"pdf"_s))).startsWith("%PDF"));
    }
    expected.sort();
    QStringList sorted = listed;
    sorted.sort();
    QCOMPARE(sorted, expected);
    // The folder holds exactly the listed files, so a file kept but never listed also fails.
    QCOMPARE(filesIn(folder), expected);
    const auto check = sha256sumCheck(folder);
    QVERIFY2(check.first == 0, qPrintable(check.second));
}

void TestArchive::killedRunIsFinishedByTheNext()
{
    // Slow answers, so that the run is killed with some files kept and others not.
    QVERIFY(m_sandbox.injectFault(u"*"_s, TestSandbox::Fault::Latency, 0, 300));
    QProcess *run = start(m_settings);
    const QString manifest = joinPath(m_folder, kManifestName);
    QTRY_VERIFY_WITH_TIMEOUT(manifestPaths(m_folder).size() >= 2, 30000);
    run->kill();
    QVERIFY(run->waitForFinished(10000));
    // kill ends the process without a clean exit, so Qt reports CrashExit.
    QCOMPARE(run->exitStatus(), QProcess::CrashExit);
    const int kept = int(manifestPaths(m_folder).size());
    // With all 12 entries already written, the kill interrupted nothing and the case would prove
    // nothing.
    QVERIFY2(kept < 2 * m_expected.size(), "the run finished before it was killed");
    // What it listed is whole.
    const auto partial = sha256sumCheck(m_folder);
    QVERIFY2(partial.first == 0, qPrintable(partial.second));

    m_sandbox.clearFaults();
    // Clearing calls here makes the counts below cover only the finishing run.
    m_sandbox.clearCalls();
    const test::CliRun next = archive(m_settings);
    QVERIFY2(next.code == 0, (next.out + next.err).constData());
    const QJsonObject report = next.json();
    QCOMPARE(report.value(u"documents"_s).toInt(), m_expected.size());
    // The finishing run keeps only what is missing; with 4 entries kept, 8 files remain.
    QCOMPARE(report.value(u"filesKept"_s).toInt(), 2 * m_expected.size() - kept);
    checkWhole(m_folder);
    // Only what was missing was asked for.
    const int fetched =
        int(m_sandbox.calls(u"GetInvoiceXML"_s).size() + m_sandbox.calls(u"GetInvoicePDF"_s).size() +
            m_sandbox.calls(u"GetEArchiveInvoice"_s).size());
    // One integrator call per missing file across the three fetch operations, so nothing already
    // kept is fetched again.
    QCOMPARE(fetched, 2 * m_expected.size() - kept);

    // A second run over the same range asks for nothing and leaves the manifest as it was.
    const QByteArray before = readAll(manifest);
    m_sandbox.clearCalls();
    const test::CliRun again = archive(m_settings);
    QVERIFY2(again.code == 0, (again.out + again.err).constData());
    QCOMPARE(again.json().value(u"alreadyArchived"_s).toInt(), m_expected.size());
    QCOMPARE(again.json().value(u"filesKept"_s).toInt(), 0);
    for (const QString &op : {u"GetInvoiceXML"_s, u"GetInvoicePDF"_s, u"GetEArchiveInvoice"_s})
        QCOMPARE(m_sandbox.calls(op).size(), 0);
    // The manifest's bytes are unchanged by a run that kept nothing.
    QCOMPARE(readAll(manifest), before);
    checkWhole(m_folder);
}

void TestArchive::verifyNamesAlteredAndMissingFiles()
{
    const test::CliRun done = archive(m_settings);
    QVERIFY2(done.code == 0, (done.out + done.err).constData());
    const test::CliRun clean = test::runCli(m_settings, {u"archive"_s, u"--verify"_s});
    QCOMPARE(clean.code, 0);
    // 12 files checked: two for each of the six documents.
    QVERIFY(QString::fromUtf8(clean.out).contains(u"12 dosya denetlendi"_s));

    // One byte changed in an XML, a PDF gone.
    const QString altered = m_expected.at(0).path(u"xml"_s);
    const QString missing = m_expected.at(5).path(u"pdf"_s);
    QFile file(joinPath(m_folder, altered));
    QVERIFY(file.open(QIODevice::ReadWrite));
    // The lowest bit of the middle byte is flipped in place, so the size stays the same and only
    // the hash can tell.
    QVERIFY(file.seek(file.size() / 2));
    char byte = 0;
    QVERIFY(file.getChar(&byte));
    QVERIFY(file.seek(file.size() / 2));
    QVERIFY(file.putChar(char(byte ^ 0x01)));
    file.close();
    QVERIFY(QFile::remove(joinPath(m_folder, missing)));

    const test::CliRun found = test::runCli(m_settings, {u"archive"_s, u"--verify"_s});
    QCOMPARE(found.code, 1);
    const QStringList lines = QString::fromUtf8(found.out).split(u'\n', Qt::SkipEmptyParts);
    // Two problem lines in either order and a summary; the set comparison does not depend on the
    // order.
    QCOMPARE(lines.size(), 3);
    QCOMPARE(QSet<QString>(lines.begin(), lines.begin() + 2),
             QSet<QString>({u"DEĞİŞMİŞ: "_s + altered, u"EKSİK: "_s + missing}));
    QCOMPARE(lines.at(2), u"12 dosya denetlendi; 2 sorun."_s);
    // The exit code of the removed-and-altered folder must be nonzero for sha256sum too.
    QVERIFY(sha256sumCheck(m_folder).first != 0); // and sha256sum agrees
}

void TestArchive::twoWorkstationsShareOneFolder()
{
    // A shorter latency makes the two runs overlap on the shared folder.
    QVERIFY(m_sandbox.injectFault(u"*"_s, TestSandbox::Fault::Latency, 0, 100));
    const QString other = settingsFor(m_folder);
    QProcess *first = start(m_settings);
    QProcess *second = start(other);
    int keptByBoth = 0;
    for (QProcess *p : {first, second}) {
        QVERIFY(p->waitForFinished(120000));
        const QByteArray out = p->readAllStandardOutput();
        QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0,
                 (out + p->readAllStandardError()).constData());
        keptByBoth += QJsonDocument::fromJson(out).object().value(u"filesKept"_s).toInt();
    }
    // Together the two kept exactly 12 files, so no file was kept by both.
    QCOMPARE(keptByBoth, 2 * m_expected.size());
    checkWhole(m_folder);
}

void TestArchive::exportHoldsTheRangeWithItsManifest()
{
    const test::CliRun done = archive(m_settings);
    QVERIFY2(done.code == 0, (done.out + done.err).constData());
    // Issued in the last three days: the two documents sent today and the invoice accepted yesterday.
    const QDate today = QDate::currentDate();
    const QString zip = m_dir.filePath(u"denetci/arsiv.zip"_s);
    const test::CliRun exported = test::runCli(
        m_settings, {u"--json"_s, u"archive"_s, u"--export"_s, zip, u"--from"_s,
                     today.addDays(-2).toString(Qt::ISODate), u"--to"_s, today.toString(Qt::ISODate)});
    QVERIFY2(exported.code == 0, (exported.out + exported.err).constData());
    // The range today minus two days through today holds the two documents sent today and the
    // invoice issued yesterday: 3 documents, 6 files.
    QCOMPARE(exported.json().value(u"documents"_s).toInt(), 3);
    QCOMPARE(exported.json().value(u"files"_s).toInt(), 6);

    const QString unpacked = m_dir.filePath(u"acilan"_s);
    QVERIFY(UnZipFile(zip, unpacked).ok());
    QStringList expected;
    for (const Expected &e : std::as_const(m_expected))
        if (e.issued >= today.addDays(-2))
            expected << e.path(u"xml"_s) << e.path(u"pdf"_s);
    expected.sort();
    // filesIn leaves the manifest out, so the zip must hold exactly these files besides it.
    QCOMPARE(filesIn(unpacked), expected);
    const auto check = sha256sumCheck(unpacked);
    QVERIFY2(check.first == 0, qPrintable(check.second));
    // Its manifest is the archive's lines for those files.
    const QList<QByteArray> archiveLines = readAll(joinPath(m_folder, kManifestName)).split('\n');
    // Every line of the exported manifest appears verbatim in the archive's manifest.
    for (const QByteArray &line : readAll(joinPath(unpacked, kManifestName)).split('\n'))
        QVERIFY(line.isEmpty() || archiveLines.contains(line));

    // An altered file is never handed out.
    QFile altered(joinPath(m_folder, expected.first()));
    QVERIFY(altered.open(QIODevice::Append));
    altered.write("\n");
    altered.close();
    const test::CliRun refused = test::runCli(
        m_settings, {u"archive"_s, u"--export"_s, m_dir.filePath(u"ikinci.zip"_s), u"--from"_s,
                     today.addDays(-2).toString(Qt::ISODate), u"--to"_s, today.toString(Qt::ISODate)});
    // Exit code 2, the altered path named on stderr and no zip left behind.
    QCOMPARE(refused.code, 2);
    QVERIFY2(QString::fromUtf8(refused.err).contains(expected.first()), refused.err.constData());
    QVERIFY(!QFileInfo::exists(m_dir.filePath(u"ikinci.zip"_s)));
}

void TestArchive::scheduledRunCanBeSwitchedOff()
{
    const QString off = settingsFor(m_folder, false);
    m_sandbox.clearCalls();
    // With after_send off the scheduled run contacts nothing and does not even create the folder.
    const test::CliRun skipped = test::runCli(off, {u"archive"_s, u"--scheduled"_s});
    QCOMPARE(skipped.code, 0);
    QVERIFY(QString::fromUtf8(skipped.out).contains(u"after_send = false"_s));
    QCOMPARE(m_sandbox.calls().size(), 0);
    QVERIFY(!QFileInfo::exists(m_folder));

    // Switched on, it keeps the day before: the sent documents were taken today, so only the invoice
    // accepted here that was issued yesterday.
    const test::CliRun yesterday = test::runCli(m_settings, {u"--json"_s, u"archive"_s, u"--scheduled"_s});
    QVERIFY2(yesterday.code == 0, (yesterday.out + yesterday.err).constData());
    const QDate day = QDate::currentDate().addDays(-1);
    QCOMPARE(yesterday.json().value(u"from"_s).toString(), day.toString(Qt::ISODate));
    QCOMPARE(yesterday.json().value(u"to"_s).toString(), day.toString(Qt::ISODate));
    QStringList expected;
    for (const Expected &e : std::as_const(m_expected))
        if (e.kind == u"gelen"_s && e.issued == day)
            expected << e.path(u"pdf"_s) << e.path(u"xml"_s);
    QCOMPARE(expected.size(), 2);
    expected.sort();
    QCOMPARE(filesIn(m_folder), expected);
}

// The test runs with a QCoreApplication and needs no screen.
QTEST_GUILESS_MAIN(TestArchive)
#include "tst_archive.moc"
