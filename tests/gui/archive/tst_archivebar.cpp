// "Arşivle" on the Gönderilen and Gelen pages against the sandbox and the database: progress while the
// documents come, Cancel that stops before the next one, the summary in a message, a second run that
// finishes the rest, and an archive sha256sum agrees with after each.
#include "TestAwait.h"
#include "TestDatabase.h"
#include "TestSandbox.h"
#include "app/DayPanel.h"
#include "common/Files.h"
#include "data/DataModule1.h"
#include "einvoice/ArchiveBar.h"
#include "einvoice/Efaturafrm.h"
#include "einvoice/GelenFaturalarPage.h"
#include "einvoice/GidenFaturalarPage.h"
#include "widgets/Dialogs.h"
#include "workflows/ArchiveManifest.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDirIterator>
#include <QJsonArray>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using namespace efatura::gui;
using efatura::test::TestDatabase;
using efatura::test::TestSandbox;

namespace {

QStringList manifestPaths(const QString &folder)
{
    QStringList paths;
    QFile f(joinPath(folder, kManifestName));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &line : f.readAll().split('\n'))
            if (const auto e = parseManifestLine(line))
                paths.append(e->path);
    return paths;
}

// `sha256sum -c --strict` in the folder: its exit code and what it said.
QPair<int, QString> sha256sumCheck(const QString &folder)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(u"sha256sum"_s, {u"-c"_s, u"--strict"_s, u"--quiet"_s, kManifestName});
    if (!p.waitForFinished(60000))
        return {-1, u"sha256sum did not finish"_s};
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
}

// The files of the archive outside its own bookkeeping (the manifest, the lock, the temporary folder and
// the mark of the last complete run, all named with a leading dot but the manifest).
QStringList keptFiles(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir(folder).relativeFilePath(it.next());
        if (path != kManifestName)
            files.append(path);
    }
    files.sort();
    return files;
}

// What is left in the temporary folder: nothing once a run has ended, however it ended.
QStringList leftTemporary(const QString &folder)
{
    QStringList files;
    QDirIterator it(joinPath(folder, u".gecici"_s), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    return files;
}

// With EFATURA_SCREENSHOTS=DIR the window is saved there as a PNG file.
void screenshot(QWidget *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("EFATURA_SCREENSHOTS");
    if (!folder.isEmpty() && QDir().mkpath(folder))
        window->grab().save(QDir(folder).filePath(name + u".png"_s));
}

QString dayArchiveText()
{
    DayPanel panel;
    test::await([&]() -> QCoro::Task<bool> {
        co_await panel.refresh();
        co_return true;
    }());
    const auto *label = panel.findChild<QLabel *>(u"dayArchive"_s);
    return label ? label->text() : QString();
}

bool listsDocument(const QStringList &paths, const QString &kind, const QString &uuid)
{
    for (const QString &p : paths)
        if (p.endsWith(u'/' + kind + u'/' + uuid + u".xml"_s))
            return true;
    return false;
}

} // namespace

class TestArchiveBar : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void progressCancelAndTheRest();
    void incomingPageKeepsTheAcceptedOnes();
    void refusedBeforeAnyCall();

private:
    ArchiveBar *barOf(QWidget *page) const;
    bool run(ArchiveBar *bar);

    TestDatabase m_db{u"archivebar"_s};
    TestSandbox m_sandbox;
    QTemporaryDir m_dir;
    std::unique_ptr<Efaturafrm> m_window;
    std::unique_ptr<Dialogs::Hook> m_dialogs;
    QList<TestSandbox::Sent> m_sent;
    QString m_folder;
};

void TestArchiveBar::initTestCase()
{
    if (!TestDatabase::available())
        QSKIP("needs the database that scripts/test starts");
    QVERIFY(m_db.create().ok());
    QVERIFY2(m_sandbox.start(), qPrintable(m_sandbox.errorString()));
    DataModule1 &dm = DataModule1::instance();
    dm.settings = m_sandbox.settings(30);
    dm.settings.database = m_db.settings();
    dm.settings.waits = {0, 0, 0, 0};
    dm.settings.archive.incomingFolder = m_dir.filePath(u"eski-gelen"_s);
    dm.settings.integrator.maxInFlight = 1; // one document at a time: the progress moves in steps
    const auto c = TestSandbox::demoCredentials();
    dm.sqlbilgiler.set(u"E_KULLANICIKODU"_s, c.CorporateCode);
    dm.sqlbilgiler.set(u"E_KULLANICIADI"_s, c.LoginName);
    dm.sqlbilgiler.set(u"E_PAROLA"_s, c.Password);
    dm.inianayol = m_dir.filePath(u"program"_s) + u'/';

    // Sent today: the sent page's first range.
    for (int i = 0; i < 3; ++i)
        for (const bool earsiv : {false, true}) {
            const TestSandbox::Sent s = m_sandbox.sendSample(earsiv, 1, QDate::currentDate());
            QVERIFY2(!s.uuid.isEmpty(), "the sandbox refused a sample");
            m_sent.append(s);
        }

    m_window = std::make_unique<Efaturafrm>();
    m_window->presetForFirstOpening(QDate::currentDate());
    m_window->resize(1024, 768);
    m_window->show();
}

void TestArchiveBar::cleanupTestCase()
{
    m_window.reset();
}

void TestArchiveBar::init()
{
    static int runs = 0;
    m_folder = m_dir.filePath(u"arsiv%1"_s.arg(++runs));
    DataModule1::instance().settings.archive.folder = m_folder;
    m_sandbox.clearFaults();
    m_sandbox.clearCalls();
    m_dialogs = std::make_unique<Dialogs::Hook>();
}

ArchiveBar *TestArchiveBar::barOf(QWidget *page) const
{
    return page->findChild<ArchiveBar *>();
}

// Presses "Arşivle" and waits for the run's end.
bool TestArchiveBar::run(ArchiveBar *bar)
{
    QSignalSpy finished(bar, &ArchiveBar::archiveFinished);
    bar->archiveButton->click();
    return !finished.isEmpty() || finished.wait(60000);
}

void TestArchiveBar::progressCancelAndTheRest()
{
    m_window->pages->setCurrentWidget(m_window->gidenFaturalar);
    ArchiveBar *bar = barOf(m_window->gidenFaturalar);
    QVERIFY(bar);
    QVERIFY(bar->archiveButton->isVisible());
    QVERIFY(!bar->isVisible()); // nothing to show before the first run

    // A slow integrator: each document takes a while, and the window goes on meanwhile.
    for (const QString &op : {u"GetInvoiceXML"_s, u"GetEArchiveInvoice"_s})
        QVERIFY(m_sandbox.injectFault(op, TestSandbox::Fault::Latency, 0, 250));
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start(20);

    QSignalSpy finished(bar, &ArchiveBar::archiveFinished);
    bar->archiveButton->click();
    QVERIFY(bar->running());
    QVERIFY(!bar->archiveButton->isEnabled());
    QVERIFY(bar->progressBar->isVisible() && bar->cancelButton->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(bar->progressBar->maximum() > 0 && bar->progressBar->value() >= 1, 30000);
    const int documents = bar->progressBar->maximum();
    QVERIFY2(documents >= m_sent.size(), qPrintable(QString::number(documents)));
    QVERIFY(bar->progressBar->text().endsWith(u" / %1 belge"_s.arg(documents)));
    QVERIFY(m_dialogs->shown.isEmpty());

    bar->cancelButton->click();
    QVERIFY(!bar->cancelButton->isEnabled());
    QCOMPARE(bar->cancelButton->text(), u"Durduruluyor…"_s);
    QVERIFY(finished.wait(30000));
    ticker.stop();
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    QVERIFY(!bar->running());
    QVERIFY(bar->archiveButton->isEnabled());
    QVERIFY(!bar->progressBar->isVisible() && !bar->cancelButton->isVisible());
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->last().caption, u"Arşivle"_s);
    QCOMPARE(m_dialogs->last().icon, MessageIcon::Warning);
    QVERIFY2(m_dialogs->last().text.contains(u"arşivleme iptal edildi"_s),
             qPrintable(m_dialogs->last().text));
    QVERIFY(m_dialogs->last().text.contains(QDir::toNativeSeparators(m_folder)));
    QVERIFY(bar->summaryLabel->text().contains(u"iptal edildi"_s));
    // Stopped before the next document: what is listed is whole, and something is left for later.
    const int keptBefore = int(manifestPaths(m_folder).size());
    QVERIFY2(keptBefore < 2 * documents, qPrintable(QString::number(keptBefore)));
    auto check = sha256sumCheck(m_folder);
    QVERIFY2(check.first == 0, qPrintable(check.second));
    // Only whole files: every file in the folder is one the manifest lists, nothing half-written is left.
    QStringList listed = manifestPaths(m_folder);
    listed.sort();
    QCOMPARE(keptFiles(m_folder), listed);
    QVERIFY2(leftTemporary(m_folder).isEmpty(), qPrintable(leftTemporary(m_folder).join(u", "_s)));
    // A cancelled run is not a complete archive.
    QCOMPARE(dayArchiveText(), u"Tam arşiv henüz alınmadı."_s);

    // Again, at full pace: the rest is fetched, nothing kept is asked for again.
    m_sandbox.clearFaults();
    m_sandbox.clearCalls();
    QVERIFY(run(bar));
    QCOMPARE(m_dialogs->shown.size(), 2);
    QCOMPARE(m_dialogs->last().icon, MessageIcon::Information);
    QVERIFY2(m_dialogs->last().text.startsWith(u"%1 belge: "_s.arg(documents)),
             qPrintable(m_dialogs->last().text));
    const QStringList kept = manifestPaths(m_folder);
    QCOMPARE(kept.size(), 2 * documents);
    QCOMPARE(QSet<QString>(kept.begin(), kept.end()).size(), kept.size());
    for (const TestSandbox::Sent &s : std::as_const(m_sent))
        QVERIFY2(listsDocument(kept, u"giden-efatura"_s, s.uuid) ||
                     listsDocument(kept, u"giden-earsiv"_s, s.uuid),
                 qPrintable(s.uuid));
    const int fetched =
        int(m_sandbox.calls(u"GetInvoiceXML"_s).size() + m_sandbox.calls(u"GetInvoicePDF"_s).size() +
            m_sandbox.calls(u"GetEArchiveInvoice"_s).size());
    QCOMPARE(fetched, 2 * documents - keptBefore);
    check = sha256sumCheck(m_folder);
    QVERIFY2(check.first == 0, qPrintable(check.second));
    QCOMPARE(bar->summaryLabel->text(), m_dialogs->last().text.section(u'\n', 0, 0).chopped(1));
    QVERIFY(leftTemporary(m_folder).isEmpty());
    if (!qEnvironmentVariableIsEmpty("EFATURA_SCREENSHOTS")) {
        m_window->gidenFaturalar->kindCombo->setCurrentIndex(2); // "Tümü"
        QCoro::waitFor(m_window->gidenFaturalar->listInvoices());
        QApplication::processEvents();
        screenshot(m_window.get(), u"archive-sent"_s);
    }
    // The day at a glance shows the range just archived whole.
    QCOMPARE(dayArchiveText(), u"Son tam arşiv: %1"_s.arg(QDate::currentDate().toString(u"dd.MM.yyyy"_s)));
}

void TestArchiveBar::incomingPageKeepsTheAcceptedOnes()
{
    // One incoming invoice accepted here; the others are not the firm's to keep.
    const QJsonArray incoming = m_sandbox.documents(u"incoming"_s);
    QVERIFY(!incoming.isEmpty());
    const QJsonObject accepted = incoming.first().toObject();
    const QString uid = accepted.value(u"uuid"_s).toString();
    const QDate issued = QDate::fromString(accepted.value(u"issueDate"_s).toString(), Qt::ISODate);
    QVERIFY(TestDatabase::exec(u"INSERT INTO gelen_uid (GELEN_UID) VALUES (:u)"_s, {{u":u"_s, uid}}).ok());

    GelenFaturalarPage *page = m_window->gelenFaturalar;
    m_window->pages->setCurrentWidget(page);
    page->fromDate->setDate(issued);
    page->toDate->setDate(issued);
    ArchiveBar *bar = barOf(page);
    QVERIFY(bar && bar->archiveButton->isVisible());
    QVERIFY(run(bar));
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->last().icon, MessageIcon::Information);
    if (!qEnvironmentVariableIsEmpty("EFATURA_SCREENSHOTS")) {
        QCoro::waitFor(page->listInvoices());
        QApplication::processEvents();
        screenshot(m_window.get(), u"archive-incoming"_s);
    }
    const QStringList kept = manifestPaths(m_folder);
    QVERIFY2(listsDocument(kept, u"gelen"_s, uid), qPrintable(kept.join(u", "_s)));
    QVERIFY(kept.contains(issued.toString(u"yyyy/MM'/gelen/'"_s) + uid + u".pdf"_s));
    for (const QJsonValue &v : incoming)
        if (v.toObject().value(u"uuid"_s).toString() != uid)
            QVERIFY(!listsDocument(kept, u"gelen"_s, v.toObject().value(u"uuid"_s).toString()));
    const auto check = sha256sumCheck(m_folder);
    QVERIFY2(check.first == 0, qPrintable(check.second));
}

void TestArchiveBar::refusedBeforeAnyCall()
{
    GelenFaturalarPage *page = m_window->gelenFaturalar;
    m_window->pages->setCurrentWidget(page);
    page->fromDate->setDate(QDate::currentDate());
    page->toDate->setDate(QDate::currentDate().addDays(-1));
    ArchiveBar *bar = barOf(page);
    bar->archiveButton->click();
    QVERIFY(!bar->running());
    QCOMPARE(m_dialogs->shown.size(), 1);
    QVERIFY(m_dialogs->last().text.contains(u"başlangıç tarihi bitiş tarihinden sonra olamaz"_s));
    QVERIFY(m_sandbox.calls().isEmpty());
    QVERIFY(!QFileInfo::exists(m_folder));
}

QTEST_MAIN(TestArchiveBar)
#include "tst_archivebar.moc"
