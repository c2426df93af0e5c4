// The version check and the help download of the login window, against the project's sandbox as the
// download server; a small https server of the test's own plays what the sandbox cannot (a redirect, a
// failure between the two requests, an archive with unsafe names).
#include "HttpsTestServer.h"
#include "TestSandbox.h"
#include "ZipWriter.h"
#include "common/BuildInfo.h"
#include "common/Paths.h"
#include "data/DataModule1.h"
#include "login/Loginfrm.h"
#include "net/Connectivity.h"
#include "widgets/Dialogs.h"

#include <QApplication>
#include <QCoroTask>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QTableView>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using namespace efatura::gui;
using efatura::test::HttpsTestServer;
using efatura::test::TestSandbox;

// Lets Fault be used as a QTest data column.
Q_DECLARE_METATYPE(efatura::test::TestSandbox::Fault)

namespace {

// The file that both the check and the download ask for, under the update folder "dornfeld" set in
// init; the own-server handlers compare paths against it.
const QString versionPath = u"/download/dornfeld/Versiyon.txt"_s;

// Collects ICERIK from every hafizatablo row in order. If any row has a TURU other than "Y", the
// whole result becomes that single line, so the compare fails and shows it; an empty table gives
// an empty list.
QStringList changeList(const Loginfrm &window)
{
    QStringList lines;
    for (int r = 0; r < window.hafizatablo.rowCount(); ++r) {
        if (window.hafizatablo.text(r, u"TURU"_s) != u"Y"_s)
            return {u"TURU is not Y"_s};
        lines.append(window.hafizatablo.text(r, u"ICERIK"_s));
    }
    return lines;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file gives empty bytes.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Creates the parent folders first; a failed open records the failure and returns from this
    // helper only.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The probe closes on return, so the port has no listener for the test that uses it.
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

// Each *_data slot feeds rows to the slot of the same name; initTestCase runs once, and init and
// cleanup wrap every test function.
class TestVersionCheck : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void check_data();
    void check();
    void redirectIsSeenThenFollowed();
    void refusedAnswersEndQuietly_data();
    void refusedAnswersEndQuietly();
    void downloadFailureDoesNotReadStaleCopy();
    void untrustedCertificate();
    void serverDown();
    void neverHoldsLongerThanTimeout();
    void offlineResetsFlag();
    void twoChecksInARow();

    void loginBlockedByNewerVersion();
    void loginGoesOnWithSameVersion();
    void loginWithoutCheck();
    void remindLater();
    void closeButtonEnds();
    void updateButtonChecksAgain();
    void newVersionPageKeys();

    void helpDownload_data();
    void helpDownload();

private:
    std::unique_ptr<Loginfrm> newWindow();
    // The download server for the next check: the sandbox (the default) or the test's own server.
    void useOwnServer();
    void serveVersion(const QByteArray &body);
    void serveOwnVersion(const QByteArray &body);
    QString localVersionFile() const;

    // Holds the certificate, served.zip and the "program" folder that each test starts without.
    QTemporaryDir m_dir;
    QString m_cert;
    HttpsTestServer m_server;
    TestSandbox m_sandbox;
    // The running build's version text, put in place of "OWN" in the data rows.
    QString m_own;
};

void TestVersionCheck::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The certificate is made and the own server started only once for all tests.
    m_cert = HttpsTestServer::makeCertificate(m_dir.path());
    QVERIFY2(!m_cert.isEmpty(), "openssl could not make a certificate");
    QVERIFY(m_server.start(m_cert));
    QVERIFY2(m_sandbox.start(), qPrintable(m_sandbox.errorString()));
    m_own = GetBuildInfo().text();
}

void TestVersionCheck::init()
{
    // Fresh sandbox settings for every test, with the program folder inside m_dir.
    Settings settings = m_sandbox.settings(5);
    settings.update.folder = u"dornfeld"_s;
    settings.paths.programFolder = m_dir.filePath(u"program"_s);
    // Nothing listens there: a login that gets past the version check says so at once.
    settings.database.port = freePort();
    settings.database.connectTimeoutS = 1;
    DataModule1::instance().settings = settings;
    net::setConnectivitySource([] { return true; });
    // Clears any injected faults and puts the running version back on the sandbox, so a test
    // starts with no newer version on offer.
    m_sandbox.clearFaults();
    QVERIFY(m_sandbox.setVersion(m_own));
    // With no handler the own server answers every path with 404.
    m_server.handler = nullptr;
    m_server.requests.clear();
    m_server.agents.clear();
    // Removes the Versiyon.txt and help files of earlier tests.
    QDir(m_dir.filePath(u"program"_s)).removeRecursively();
}

void TestVersionCheck::useOwnServer()
{
    Settings &settings = DataModule1::instance().settings;
    settings.update.baseUrl = m_server.baseUrl();
    // The check trusts the own server only through this CA file, which is its self-signed
    // certificate; untrustedCertificate shows the check failing without it.
    settings.integrator.caFile = m_cert;
}

void TestVersionCheck::cleanup()
{
    net::setConnectivitySource({});
}

std::unique_ptr<Loginfrm> TestVersionCheck::newWindow()
{
    return std::make_unique<Loginfrm>();
}

void TestVersionCheck::serveVersion(const QByteArray &body)
{
    QVERIFY(m_sandbox.setVersionText(QString::fromUtf8(body)));
}

void TestVersionCheck::serveOwnVersion(const QByteArray &body)
{
    useOwnServer();
    // Serves the body only at versionPath, with 404 for everything else.
    m_server.handler = [body](const QString &path, int) {
        if (path == versionPath)
            return HttpsTestServer::Reply{200, body, {}};
        return HttpsTestServer::Reply{404, "yok", {}};
    };
}

QString TestVersionCheck::localVersionFile() const
{
    return m_dir.filePath(u"program/Versiyon.txt"_s);
}

void TestVersionCheck::check_data()
{
    // page is 0 for the login page and 1 for the new-version page; flag is yeniversiyonvarmi;
    // newest and current are the two version labels.
    QTest::addColumn<QByteArray>("body"); // "OWN" stands for the running version
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("flag");
    QTest::addColumn<QString>("newest");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("changes");

    // Line one must be "ok", line two is the offered version, line three is skipped and the rest
    // are changes; the same version fills both labels but keeps the login page.
    QTest::newRow("same version") << QByteArray("ok\r\nOWN\r\n\r\nbir\r\n") << 0 << 0 << u"OWN"_s << u"OWN"_s
                                  << QStringList{u"bir"_s};
    // Any offered text other than the running version counts as new, even an older one.
    QTest::newRow("older version") << QByteArray("ok\n0.9.0.0\n\nEski sürüme dönüş\n") << 1 << 1
                                   << u"0.9.0.0"_s << u"OWN"_s << QStringList{u"Eski sürüme dönüş"_s};
    QTest::newRow("newer version") << QByteArray("ok\n9.0.0.0\n\nbir\niki\n") << 1 << 1 << u"9.0.0.0"_s
                                   << u"OWN"_s << QStringList{u"bir"_s, u"iki"_s};
    QTest::newRow("three lines") << QByteArray("ok\n9.0.0.0\n\n") << 1 << 1 << u"9.0.0.0"_s << u"OWN"_s
                                 << QStringList{};
    // A first line other than "ok" still fills the offered version label, but leaves the current
    // one empty and the page unchanged.
    QTest::newRow("first line not ok")
        << QByteArray("bakim\n9.0.0.0\n\nbir\n") << 0 << 0 << u"9.0.0.0"_s << QString() << QStringList{};
    // Versions are compared as exact strings: " OWN" with a leading blank differs from OWN.
    QTest::newRow("blanks count") << QByteArray("ok\n OWN\n") << 1 << 1 << u" OWN"_s << u"OWN"_s
                                  << QStringList{};
    QTest::newRow("fewer parts") << QByteArray("ok\n1.0\n") << 1 << 1 << u"1.0"_s << u"OWN"_s
                                 << QStringList{};
    // Bytes that are not valid UTF-8 are read in the Turkish code page, as the expected change
    // text shows.
    QTest::newRow("windows-1254") << QByteArray("ok\r\n9.0.0.0\r\n\r\n\xDD\xFEleme h\xFDz\xFD\r\n") << 1 << 1
                                  << u"9.0.0.0"_s << u"OWN"_s << QStringList{u"İşleme hızı"_s};
    // A lone "ok" gives nothing at all: no labels, no page and no saved file.
    QTest::newRow("one line") << QByteArray("ok\n") << 0 << 0 << QString() << QString() << QStringList{};
}

void TestVersionCheck::check()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, newest);
    QFETCH(QString, current);
    body.replace("OWN", m_own.toUtf8());
    newest.replace(u"OWN"_s, m_own);
    current.replace(u"OWN"_s, m_own);
    // The sandbox serves its text as UTF-8; a file in the Turkish code page comes from the own server.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8(body);
    if (utf8.hasError())
        serveOwnVersion(body);
    else
        serveVersion(body);

    Dialogs::Hook hook;
    auto window = newWindow();
    QCoro::waitFor(window->YeniVersiyonKontrol());

    QTEST(window->pages->currentIndex(), "page");
    QTEST(int(window->yeniversiyonvarmi), "flag");
    QCOMPARE(window->lblversiyon->text(), newest);
    QCOMPARE(window->lbl_mevcut->text(), current);
    QTEST(changeList(*window), "changes");
    QVERIFY2(hook.shown.isEmpty(), qPrintable(hook.shown.value(0).text));
    // Whenever a version was read, the download is saved byte for byte as program/Versiyon.txt.
    if (!newest.isEmpty())
        QCOMPARE(readFile(localVersionFile()), body);
}

void TestVersionCheck::redirectIsSeenThenFollowed()
{
    useOwnServer();
    const QByteArray target = (m_server.baseUrl() + u"/download/yeni/Versiyon.txt"_s).toUtf8();
    m_server.handler = [target](const QString &path, int) {
        if (path == versionPath)
            return HttpsTestServer::Reply{302, {}, {{"Location", target}}};
        if (path == u"/download/yeni/Versiyon.txt"_s)
            return HttpsTestServer::Reply{200, "ok\n9.9.9.9\n\nyönlendirilen\n", {}};
        return HttpsTestServer::Reply{404, {}, {}};
    };
    auto window = newWindow();
    QCoro::waitFor(window->YeniVersiyonKontrol());
    // The check looked at the 302 itself; the download then went where it leads.
    QCOMPARE(m_server.requests.value(0), versionPath);
    QCOMPARE(m_server.requests.value(1), versionPath);
    QCOMPARE(m_server.requests.last(), u"/download/yeni/Versiyon.txt"_s);
    // The User-Agent that the check sends.
    QCOMPARE(m_server.agents.value(0), QByteArray("InetURL:/1.0"));
    QCOMPARE(window->pages->currentIndex(), 1);
    QCOMPARE(window->lblversiyon->text(), u"9.9.9.9"_s);
    QCOMPARE(changeList(*window), QStringList{u"yönlendirilen"_s});
}

void TestVersionCheck::refusedAnswersEndQuietly_data()
{
    QTest::addColumn<TestSandbox::Fault>("fault");
    QTest::addColumn<int>("status");
    // Both status rows use the Http500 fault with their own code; the status column is passed as
    // the fault's code, and rows with 0 pass 500, which they do not use.
    QTest::newRow("not found") << TestSandbox::Fault::Http500 << 404;
    QTest::newRow("server error") << TestSandbox::Fault::Http500 << 500;
    QTest::newRow("connection dropped") << TestSandbox::Fault::Drop << 0;
    QTest::newRow("answer cut off") << TestSandbox::Fault::Truncate << 0;
}

void TestVersionCheck::refusedAnswersEndQuietly()
{
    QFETCH(TestSandbox::Fault, fault);
    QFETCH(int, status);
    serveVersion("ok\n9.0.0.0\n\nbir\n");
    // Faults are injected on the sandbox's "download" path.
    QVERIFY(m_sandbox.injectFault(u"download"_s, fault, 0, 0, QString(), status ? status : 500));
    Dialogs::Hook hook;
    auto window = newWindow();
    QCoro::waitFor(window->YeniVersiyonKontrol());
    QCOMPARE(window->pages->currentIndex(), 0);
    QCOMPARE(int(window->yeniversiyonvarmi), 0);
    QCOMPARE(window->lblversiyon->text(), QString());
    QVERIFY(hook.shown.isEmpty());
    // Refused answers write no local copy.
    QVERIFY(!QFile::exists(localVersionFile()));
}

void TestVersionCheck::downloadFailureDoesNotReadStaleCopy()
{
    useOwnServer();
    writeFile(localVersionFile(), "ok\n9.9.9.9\n\nbayat kopya\n");
    const QByteArray own = "ok\n" + m_own.toUtf8() + "\n";
    m_server.handler = [own](const QString &, int number) {
        // The check is answered, the download is not.
        return number == 1 ? HttpsTestServer::Reply{200, own, {}} : HttpsTestServer::Reply{500, "hata", {}};
    };
    Dialogs::Hook hook;
    auto window = newWindow();
    window->userEdit->setText(u"demo"_s);
    window->passwordEdit->setText(u"demo"_s);
    QCoro::waitFor(window->login());
    QCOMPARE(m_server.requests.size(), 2);
    QCOMPARE(window->pages->currentIndex(), 0);
    QCOMPARE(window->lblversiyon->text(), QString());
    QVERIFY(changeList(*window).isEmpty());
    // The old local copy stays as it was and is not read in place of the failed download.
    QCOMPARE(readFile(localVersionFile()), QByteArray("ok\n9.9.9.9\n\nbayat kopya\n"));
    // The login went on to the database.
    QCOMPARE(hook.shown.size(), 1);
    QVERIFY2(hook.last().text.startsWith(u"Veritabanına bağlanılamadı"_s), qPrintable(hook.last().text));
}

void TestVersionCheck::untrustedCertificate()
{
    serveVersion("ok\n9.0.0.0\n");
    // Without a CA file the sandbox's certificate is not trusted, and the check ends without a
    // page or a message.
    DataModule1::instance().settings.integrator.caFile.clear();
    Dialogs::Hook hook;
    auto window = newWindow();
    QCoro::waitFor(window->YeniVersiyonKontrol());
    QCOMPARE(window->pages->currentIndex(), 0);
    QCOMPARE(window->lblversiyon->text(), QString());
    QVERIFY(hook.shown.isEmpty());
}

void TestVersionCheck::serverDown()
{
    // Nothing listens at this address, so the check fails and the login goes on to the database.
    DataModule1::instance().settings.update.baseUrl = u"https://127.0.0.1:%1"_s.arg(freePort());
    Dialogs::Hook hook;
    auto window = newWindow();
    window->userEdit->setText(u"demo"_s);
    window->passwordEdit->setText(u"demo"_s);
    QCoro::waitFor(window->login());
    QCOMPARE(window->pages->currentIndex(), 0);
    QCOMPARE(hook.shown.size(), 1);
    QVERIFY(hook.last().text.startsWith(u"Veritabanına bağlanılamadı"_s));
}

void TestVersionCheck::neverHoldsLongerThanTimeout()
{
    serveVersion("ok\n9.0.0.0\n");
    // A 5 s delay against a 1 s timeout; the 2500 ms limit below leaves room for slow machines.
    QVERIFY(m_sandbox.injectFault(u"download"_s, TestSandbox::Fault::Latency, 0, 5000));
    DataModule1::instance().settings.update.timeoutS = 1;
    Dialogs::Hook hook;
    auto window = newWindow();
    QElapsedTimer timer;
    timer.start();
    QCoro::waitFor(window->YeniVersiyonKontrol());
    QVERIFY2(timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(window->pages->currentIndex(), 0);
    QVERIFY(hook.shown.isEmpty());
}

void TestVersionCheck::offlineResetsFlag()
{
    serveVersion("ok\n9.0.0.0\n\nbir\n");
    Dialogs::Hook hook;
    auto window = newWindow();
    QCoro::waitFor(window->YeniVersiyonKontrol());
    QCOMPARE(int(window->yeniversiyonvarmi), 1);
    // Going offline before a second check resets the flag and shows one message, but leaves the
    // change list from the first check.
    net::setConnectivitySource([] { return false; });
    QCoro::waitFor(window->YeniVersiyonKontrol());
    QCOMPARE(int(window->yeniversiyonvarmi), 0);
    QCOMPARE(hook.shown.size(), 1);
    QCOMPARE(hook.last().text, u"Lütfen İnternet Bağlantınızı Kontrol Ediniz."_s);
    QCOMPARE(changeList(*window), QStringList{u"bir"_s});
}

void TestVersionCheck::twoChecksInARow()
{
    auto window = newWindow();
    serveVersion("ok\n9.0.0.0\n\nbir\niki\n");
    QCoro::waitFor(window->YeniVersiyonKontrol());
    QCOMPARE(changeList(*window), (QStringList{u"bir"_s, u"iki"_s}));
    serveVersion("ok\n9.0.0.1\n\nüç\n");
    QCoro::waitFor(window->YeniVersiyonKontrol());
    QCOMPARE(changeList(*window), QStringList{u"üç"_s});
    QCOMPARE(window->lblversiyon->text(), u"9.0.0.1"_s);
    // After a 404 the previous list and label stay as they were.
    QVERIFY(m_sandbox.injectFault(u"download"_s, TestSandbox::Fault::Http500, 0, 0, QString(), 404));
    QCoro::waitFor(window->YeniVersiyonKontrol());
    QCOMPARE(changeList(*window), QStringList{u"üç"_s});
    QCOMPARE(window->lblversiyon->text(), u"9.0.0.1"_s);
}

void TestVersionCheck::loginBlockedByNewerVersion()
{
    serveVersion("ok\n9.0.0.0\n\nbir\n");
    Dialogs::Hook hook;
    auto window = newWindow();
    QSignalSpy finished(window.get(), &QDialog::finished);
    window->userEdit->setText(u"demo"_s);
    window->passwordEdit->setText(u"demo"_s);
    QCoro::waitFor(window->login());
    // A newer version stops the login on page 1 without a dialog; since nothing listens on the
    // database port, any connection attempt would have added one.
    QCOMPARE(window->pages->currentIndex(), 1);
    QCOMPARE(int(window->yeniversiyonvarmi), 1);
    // Stopped before the database.
    QVERIFY(hook.shown.isEmpty());
    QCOMPARE(finished.size(), 0);
    // The program folder is recorded before the check stops the login.
    QCOMPARE(DataModule1::instance().inianayol, programFolder(m_dir.filePath(u"program"_s)));
    // A second attempt stays blocked.
    QCoro::waitFor(window->login());
    QVERIFY(hook.shown.isEmpty());
}

void TestVersionCheck::loginGoesOnWithSameVersion()
{
    serveVersion("ok\n" + m_own.toUtf8() + "\n\nbir\n");
    Dialogs::Hook hook;
    auto window = newWindow();
    window->userEdit->setText(u"demo"_s);
    window->passwordEdit->setText(u"demo"_s);
    QCoro::waitFor(window->login());
    QCOMPARE(window->pages->currentIndex(), 0);
    // The current-version label shows the running build, and the login then fails on the closed
    // database port.
    QCOMPARE(window->lbl_mevcut->text(), m_own);
    QCOMPARE(hook.shown.size(), 1);
    QVERIFY(hook.last().text.startsWith(u"Veritabanına bağlanılamadı"_s));
}

void TestVersionCheck::loginWithoutCheck()
{
    serveOwnVersion("ok\n9.0.0.0\n");
    // With updates off no request reaches the server and the login goes straight to the database.
    DataModule1::instance().settings.update.enabled = false;
    Dialogs::Hook hook;
    auto window = newWindow();
    window->userEdit->setText(u"demo"_s);
    window->passwordEdit->setText(u"demo"_s);
    QCoro::waitFor(window->login());
    QVERIFY(m_server.requests.isEmpty());
    QCOMPARE(hook.shown.size(), 1);
    QVERIFY(hook.last().text.startsWith(u"Veritabanına bağlanılamadı"_s));
}

void TestVersionCheck::remindLater()
{
    serveOwnVersion("ok\n9.0.0.0\n");
    Dialogs::Hook hook;
    auto window = newWindow();
    window->userEdit->setText(u"demo"_s);
    window->passwordEdit->setText(u"demo"_s);
    QCoro::waitFor(window->login());
    QCOMPARE(window->pages->currentIndex(), 1);
    window->remindLaterButton->click();
    QCOMPARE(window->pages->currentIndex(), 0);
    // After "remind later" the next login skips the check.
    QCOMPARE(int(window->sonrahatirlat), 1);
    m_server.requests.clear();
    QCoro::waitFor(window->login());
    // No new check, and the login went on to the database.
    QVERIFY(m_server.requests.isEmpty());
    QCOMPARE(hook.shown.size(), 1);
    QVERIFY(hook.last().text.startsWith(u"Veritabanına bağlanılamadı"_s));
}

void TestVersionCheck::closeButtonEnds()
{
    serveVersion("ok\n9.0.0.0\n");
    auto window = newWindow();
    QSignalSpy finished(window.get(), &QDialog::finished);
    QCoro::waitFor(window->YeniVersiyonKontrol());
    // The close button on the new-version page ends the dialog with Cancel.
    window->closeButton->click();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(Loginfrm::Cancel));
}

// The page comes with the first check; its keys then work as on the login page: Enter moves on, Esc
// leaves.
void TestVersionCheck::newVersionPageKeys()
{
    serveVersion("ok\n9.0.0.0\n\nbir\n");
    auto window = newWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The page is built on the first check: the count goes from 1 to 2 and the named child appears
    // only then.
    QCOMPARE(window->pages->count(), 1);
    QVERIFY(!window->findChild<QWidget *>(u"newVersionPage"_s));
    QCoro::waitFor(window->YeniVersiyonKontrol());
    QCOMPARE(window->pages->count(), 2);
    QCOMPARE(window->pages->currentWidget(), window->newVersionPage);
    QCOMPARE(window->findChild<QWidget *>(u"newVersionPage"_s), window->newVersionPage);
    // Polled because focus moves to the update button only after the page is switched in.
    QTRY_COMPARE(QApplication::focusWidget(), window->updateButton);
    QTest::keyClick(window->updateButton, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), window->closeButton);
    QTest::keyClick(window->closeButton, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), window->remindLaterButton);
    // A second check fills the same page.
    QCoro::waitFor(window->YeniVersiyonKontrol());
    QCOMPARE(window->pages->count(), 2);
    QCOMPARE(changeList(*window), QStringList{u"bir"_s});
    QSignalSpy finished(window.get(), &QDialog::finished);
    QTest::keyClick(window->changeList, Qt::Key_Escape);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(Loginfrm::Cancel));
}

void TestVersionCheck::updateButtonChecksAgain()
{
    serveVersion("ok\n9.0.0.0\n\nbir\n");
    auto window = newWindow();
    QCoro::waitFor(window->YeniVersiyonKontrol());
    QCOMPARE(window->pages->currentIndex(), 1);
    serveVersion("ok\n9.1.0.0\n\niki\nüç\n");
    window->updateButton->click();
    // The click starts a new check asynchronously, so the window is busy at once and is polled
    // until it is done.
    QVERIFY(window->isBusy());
    QTRY_VERIFY(!window->isBusy());
    QCOMPARE(window->lblversiyon->text(), u"9.1.0.0"_s);
    QCOMPARE(changeList(*window), (QStringList{u"iki"_s, u"üç"_s}));
    QCOMPARE(window->pages->currentIndex(), 1);
}

void TestVersionCheck::helpDownload_data()
{
    QTest::addColumn<bool>("ownServer");
    QTest::addColumn<int>("status");
    // Each expected message is matched as a prefix of the dialog text, in the order the dialogs
    // were shown.
    QTest::addColumn<QStringList>(
        "messages"); // "FOLDER" and "URL" stand for the program folder and the address
    QTest::addColumn<QStringList>("files");

    // A good archive is kept as yardim.zip and unpacked under the program folder, and its location
    // is reported.
    QTest::newRow("extracted") << false << 200
                               << QStringList{u"Yardım Programının Kaydedildiği Yer  FOLDER"_s}
                               << QStringList{u"yardim.zip"_s, u"Yardim/Yardim.html"_s,
                                              u"Yardim/BENIOKU.txt"_s};
    QTest::newRow("not found") << false << 404 << QStringList{u"Hata : URL"_s} << QStringList{};
    QTest::newRow("server error") << false << 500 << QStringList{u"Hata : URL"_s} << QStringList{};
    // The archive is still downloaded and kept, but the unsafe name is reported and nothing is
    // extracted.
    QTest::newRow("unsafe entry") << true << 200
                                  << QStringList{u"Yardım Programının Kaydedildiği Yer  FOLDER"_s,
                                                 u"Arşivde güvensiz dosya adı var"_s}
                                  << QStringList{u"yardim.zip"_s};
}

void TestVersionCheck::helpDownload()
{
    QFETCH(bool, ownServer);
    QFETCH(int, status);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, files);

    QString base = m_sandbox.baseUrl();
    if (ownServer) {
        // An archive whose entry would land outside the program folder.
        useOwnServer();
        base = m_server.baseUrl();
        const QString zipPath = m_dir.filePath(u"served.zip"_s);
        // "../kacak.txt" would resolve beside the program folder, inside m_dir, where the last
        // check looks for it.
        QVERIFY(efatura::test::writeZip(zipPath, {{"oku.txt", "içerik"}, {"../kacak.txt", "kötü"}}));
        const QByteArray zip = readFile(zipPath);
        m_server.handler = [zip](const QString &path, int) {
            return path == u"/yardim.zip"_s ? HttpsTestServer::Reply{200, zip, {}}
                                            : HttpsTestServer::Reply{404, {}, {}};
        };
    } else if (status != 200) {
        QVERIFY(m_sandbox.injectFault(u"help"_s, TestSandbox::Fault::Http500, 0, 0, QString(), status));
    }

    Dialogs::Hook hook;
    auto window = newWindow();
    window->show();
    // A double-click on the help image at local point (5, 5) starts the download.
    QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(5, 5),
                      window->helpImage->mapToGlobal(QPointF(5, 5)), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(window->helpImage, &click);
    QVERIFY(window->isBusy());
    QTRY_VERIFY(!window->isBusy());

    const QString folder = programFolder(m_dir.filePath(u"program"_s));
    QCOMPARE(hook.shown.size(), messages.size());
    for (int i = 0; i < messages.size(); ++i) {
        QString expected = messages.at(i);
        // FOLDER becomes the program folder with native separators, and URL becomes the base
        // address plus "/yardim.zip".
        expected.replace(u"FOLDER"_s, QDir::toNativeSeparators(folder));
        expected.replace(u"URL"_s, base + u"/yardim.zip"_s);
        QVERIFY2(hook.shown.at(i).text.startsWith(expected), qPrintable(hook.shown.at(i).text));
    }
    for (const QString &file : files)
        QVERIFY2(QFile::exists(QDir(folder).filePath(file)), qPrintable(file));
    // A failed download leaves no archive behind.
    if (files.isEmpty())
        QVERIFY(!QFile::exists(QDir(folder).filePath(u"yardim.zip"_s)));
    // Nothing of an unsafe archive is extracted, inside the folder or beside it.
    QVERIFY(!QFile::exists(QDir(folder).filePath(u"oku.txt"_s)));
    QVERIFY(!QFile::exists(m_dir.filePath(u"kacak.txt"_s)));
}

QTEST_MAIN(TestVersionCheck)
#include "tst_versioncheck.moc"
