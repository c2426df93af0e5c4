// The login window against the real company database: the steps of a login, its messages and
// results, and the keyboard rules.
#include "TestDatabase.h"
#include "common/BuildInfo.h"
#include "common/Paths.h"
#include "data/DataModule1.h"
#include "data/Database.h"
#include "login/Loginfrm.h"
#include "net/Connectivity.h"
#include "widgets/Dialogs.h"

#include <QApplication>
#include <QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using namespace efatura::gui;
using efatura::test::TestDatabase;

// Lets MessageIcon be used as a QTest data column and read with QTEST.
Q_DECLARE_METATYPE(efatura::gui::MessageIcon)

namespace {

// Shown for refused credentials; login() also uses it to tell a refusal from the other messages.
const QString kontrol = u"Lütfen Kullanıcı Bilgilerinizi Kontrol Ediniz"_s;
// Result value meaning the dialog never finished, kept apart from real finish codes such as
// Loginfrm::Ok.
constexpr int stillOpen = -1;

} // namespace

// QTest runs the private slots in declaration order: each *_data slot feeds rows to the slot of
// the same name, initTestCase runs once first, and init and cleanup wrap every test function.
class TestLogin : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void login_data();
    void login();
    void databaseDown();
    void offline_data();
    void offline();
    void executee_data();
    void executee();

    void enterMovesToNextControl();
    void enterInPasswordBoxLogsIn();
    void escapeInPasswordBoxDoesNothing();
    void escapeElsewhereEnds();
    void closeButtonEnds();
    void logoDragsWindow();
    void versionLabel();

private:
    std::unique_ptr<Loginfrm> shownWindow();

    std::unique_ptr<TestDatabase> m_db;
    QTemporaryDir m_dir;
};

void TestLogin::initTestCase()
{
    // Without a server the whole test case is skipped; otherwise one database named "login" is
    // created for all tests.
    if (!TestDatabase::available())
        QSKIP("no test database server");
    m_db = std::make_unique<TestDatabase>(u"login"_s);
    const Status created = m_db->create();
    // error() is only read when the status is not ok.
    QVERIFY2(created.ok(), qPrintable(created.ok() ? QString() : created.error().fullText()));
}

void TestLogin::init()
{
    // Every test starts from fresh settings in the DataModule1 singleton: the test database,
    // updates off so no version check runs, and the program folder in the temporary directory.
    Settings settings;
    settings.database = m_db->settings();
    settings.update.enabled = false;
    settings.paths.programFolder = m_dir.path();
    DataModule1 &dm = DataModule1::instance();
    dm.settings = settings;
    // Clears what an earlier successful login left behind, so the checks in login() see only the
    // current row's effect.
    dm.sqlkullanici = MemTable();
    dm.sqlbilgiler = ParameterRecord();
    dm.inianayol.clear();
    // Reports online for every call unless a test installs its own source.
    net::setConnectivitySource([] { return true; });
    // A test may have left the connection closed or pointed elsewhere.
    QVERIFY(Database::connect(m_db->settings()).ok());
    // Runs after reconnecting, so each test begins with only the rows it inserts itself.
    QVERIFY(m_db->clear().ok());
}

void TestLogin::cleanup()
{
    // Drops the source set in init or by a test, so no lambda (nor the counter captured in
    // offline) outlives its test.
    net::setConnectivitySource({});
}

std::unique_ptr<Loginfrm> TestLogin::shownWindow()
{
    // Shown and activated so that focus and key events reach its widgets; if activation fails
    // there is only a warning, and the keyboard tests then fail on their own focus checks.
    auto window = std::make_unique<Loginfrm>();
    window->show();
    QApplication::setActiveWindow(window.get());
    if (!QTest::qWaitForWindowActive(window.get()))
        qWarning("the login window did not become active");
    return window;
}

void TestLogin::login_data()
{
    // Each entry is split at its first colon: "o'neil:p'a\\ss" gives the name o'neil and the
    // password p'a\ss, so a password may itself contain colons.
    QTest::addColumn<QStringList>("rows"); // kullanici rows, "name:password"
    QTest::addColumn<bool>("parameterRow");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message"); // empty: none
    QTest::addColumn<QString>("caption");
    QTest::addColumn<efatura::gui::MessageIcon>("icon");
    // The code sent with QDialog::finished, or stillOpen when the dialog must not finish.
    QTest::addColumn<int>("result");

    const QStringList demo{u"demo:demo"_s};
    QTest::newRow("exact") << demo << true << u"demo"_s << u"demo"_s << QString() << QString()
                           << MessageIcon::None << int(Loginfrm::Ok);
    // Blanks and tabs around both texts are dropped, so "  demo " with "\tdemo  " signs in as
    // demo.
    QTest::newRow("blanks trimmed") << demo << true << u"  demo "_s << u"\tdemo  "_s << QString() << QString()
                                    << MessageIcon::None << int(Loginfrm::Ok);
    // Inputs that are empty after trimming stop with a critical UYARI message, and the window
    // stays open.
    QTest::newRow("both empty") << demo << true << QString() << QString()
                                << u"Lütfen Kullanıcı Bilgilerinizi Giriniz."_s << u"UYARI"_s
                                << MessageIcon::Critical << stillOpen;
    QTest::newRow("only blanks") << demo << true << u"   "_s << u" "_s
                                 << u"Lütfen Kullanıcı Bilgilerinizi Giriniz."_s << u"UYARI"_s
                                 << MessageIcon::Critical << stillOpen;
    // A password alone gets past the empty check and is refused like any wrong pair.
    QTest::newRow("only password") << demo << true << QString() << u"demo"_s << kontrol << u"Hata"_s
                                   << MessageIcon::Information << stillOpen;
    QTest::newRow("wrong password") << demo << true << u"demo"_s << u"yanlis"_s << kontrol << u"Hata"_s
                                    << MessageIcon::Information << stillOpen;
    QTest::newRow("unknown user") << demo << true << u"kimse"_s << u"demo"_s << kontrol << u"Hata"_s
                                  << MessageIcon::Information << stillOpen;
    // The message matches a refusal, but the dialog must finish with No instead of staying open;
    // that is what tells a case-only mismatch apart from wrong credentials.
    QTest::newRow("password differs in case") << demo << true << u"demo"_s << u"DEMO"_s << kontrol
                                              << u"Hata"_s << MessageIcon::Information << int(Loginfrm::No);
    QTest::newRow("name differs in case") << demo << true << u"Demo"_s << u"demo"_s << kontrol << u"Hata"_s
                                          << MessageIcon::Information << int(Loginfrm::No);
    // Turkish dotted capitals count as a case variant of "ismail", so the result is No as in the
    // row above.
    QTest::newRow("dotted capital I")
        << QStringList{u"ismail:1"_s} << true << u"İSMAİL"_s << u"1"_s << kontrol << u"Hata"_s
        << MessageIcon::Information << int(Loginfrm::No);
    // Dotless ı is a different letter, so the user is unknown and the window stays open.
    QTest::newRow("dotless i is another letter")
        << QStringList{u"ismail:1"_s} << true << u"ısmaıl"_s << u"1"_s << kontrol << u"Hata"_s
        << MessageIcon::Information << stillOpen;
    QTest::newRow("accent is not letter case")
        << QStringList{u"müge:1"_s} << true << u"muge"_s << u"1"_s << kontrol << u"Hata"_s
        << MessageIcon::Information << stillOpen;
    // With both "Demo" and "demo" present, the exact row wins and the login succeeds.
    QTest::newRow("exact row beside a case variant")
        << QStringList{u"Demo:x"_s, u"demo:x"_s} << true << u"demo"_s << u"x"_s << QString() << QString()
        << MessageIcon::None << int(Loginfrm::Ok);
    // Quotes and backslashes must survive the insert and the login lookup unchanged.
    QTest::newRow("quotes and backslashes")
        << QStringList{u"o'neil:p'a\\ss"_s} << true << u"o'neil"_s << u"p'a\\ss"_s << QString() << QString()
        << MessageIcon::None << int(Loginfrm::Ok);
    // Valid credentials without a parametreler row still fail, with a critical message, and the
    // window stays open.
    QTest::newRow("no parameter row")
        << demo << false << u"demo"_s << u"demo"_s
        << u"Firma parametreleri bulunamadı: parametreler tablosunda kayıt yok. Lütfen sistem yöneticinize başvurunuz."_s
        << u"Hata"_s << MessageIcon::Critical << stillOpen;
}

void TestLogin::login()
{
    QFETCH(QStringList, rows);
    QFETCH(bool, parameterRow);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, message);
    QFETCH(int, result);

    // Bound values store the names exactly as written; KULLANICI is filled so a successful login
    // can be checked for it.
    for (const QString &row : rows)
        QVERIFY(TestDatabase::exec(
                    u"INSERT INTO kullanici (KULLANICI_ADI, PAROLA, KULLANICI) VALUES (:a, :p, :k)"_s,
                    {{u":a"_s, row.section(u':', 0, 0)},
                     {u":p"_s, row.section(u':', 1)},
                     {u":k"_s, u"Muhasebe"_s}})
                    .ok());
    if (parameterRow)
        QVERIFY(
            TestDatabase::exec(u"INSERT INTO parametreler (E_FIRMA_ADI, E_KULLANICIKODU) VALUES (:f, :k)"_s,
                               {{u":f"_s, u"Örnek Filo A.Ş."_s}, {u":k"_s, u"ORNEK"_s}})
                .ok());

    // Collects each dialog that login() asks for in hook.shown, with kind, text, caption and icon.
    Dialogs::Hook hook;
    Loginfrm window;
    QSignalSpy finished(&window, &QDialog::finished);
    window.userEdit->setText(user);
    window.passwordEdit->setText(password);
    // login() is a coroutine; waitFor spins the event loop until it ends, so the window needs no
    // showing.
    QCoro::waitFor(window.login());

    // The boxes show what was used: the trimmed texts; a refused password is gone, so that the next try
    // does not append to it.
    const bool refused = message == kontrol && result == stillOpen;
    QCOMPARE(window.userEdit->text(), user.trimmed());
    QCOMPARE(window.passwordEdit->text(), refused ? QString() : password.trimmed());
    if (message.isEmpty()) {
        // value(0) gives an empty entry when nothing was shown, so the failure text is only
        // meaningful when the check fails.
        QVERIFY2(hook.shown.isEmpty(), qPrintable(hook.shown.value(0).text));
    } else {
        QCOMPARE(hook.shown.size(), 1);
        QCOMPARE(hook.last().kind, u"message"_s);
        QCOMPARE(hook.last().text, message);
        QTEST(hook.last().caption, "caption");
        QTEST(hook.last().icon, "icon");
    }
    if (result == stillOpen) {
        QCOMPARE(finished.size(), 0);
    } else {
        QCOMPARE(finished.size(), 1);
        // The first argument of finished is the dialog's result code.
        QCOMPARE(finished.at(0).at(0).toInt(), result);
    }

    const DataModule1 &dm = DataModule1::instance();
    // A success leaves exactly the signed-in user's row, the company parameters and an open
    // connection for the rest of the program.
    if (result == Loginfrm::Ok) {
        // What the login leaves for the rest of the run.
        QCOMPARE(dm.sqlkullanici.rowCount(), 1);
        QCOMPARE(dm.sqlkullanici.text(0, u"KULLANICI_ADI"_s), user.trimmed());
        QCOMPARE(dm.sqlkullanici.text(0, u"KULLANICI"_s), u"Muhasebe"_s);
        QVERIFY(dm.sqlbilgiler.hasRow());
        QCOMPARE(dm.sqlbilgiler.text(u"E_FIRMA_ADI"_s), u"Örnek Filo A.Ş."_s);
        QVERIFY(dm.Baglanti().isOpen());
    } else {
        QCOMPARE(dm.sqlkullanici.rowCount(), 0);
    }
    // inianayol is set whenever either box has text, refusals included; rows with both boxes blank
    // stop before that point.
    if (!user.trimmed().isEmpty() || !password.trimmed().isEmpty())
        QCOMPARE(dm.inianayol, programFolder(m_dir.path()));
}

void TestLogin::databaseDown()
{
    // The system picks a port, then the probe releases it, so nothing listens there and connecting
    // fails; the 1 s timeout limits the wait otherwise.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const int port = probe.serverPort();
    probe.close();
    DataModule1::instance().settings.database.port = port;
    DataModule1::instance().settings.database.connectTimeoutS = 1;

    Dialogs::Hook hook;
    Loginfrm window;
    QSignalSpy finished(&window, &QDialog::finished);
    window.userEdit->setText(u"demo"_s);
    window.passwordEdit->setText(u"demo"_s);
    QCoro::waitFor(window.login());
    QCOMPARE(hook.shown.size(), 1);
    // The message names the host and port that failed; the caption stays empty.
    QVERIFY2(hook.last().text.startsWith(u"Veritabanına bağlanılamadı (127.0.0.1:%1"_s.arg(port)),
             qPrintable(hook.last().text));
    QCOMPARE(hook.last().caption, QString());
    QCOMPARE(finished.size(), 0);
    // Another attempt in the same window works once the server is back.
    DataModule1::instance().settings.database = m_db->settings();
    QVERIFY(Database::connect(m_db->settings()).ok());
    QVERIFY(
        TestDatabase::exec(u"INSERT INTO kullanici (KULLANICI_ADI, PAROLA) VALUES ('demo', 'demo')"_s).ok());
    QVERIFY(TestDatabase::exec(u"INSERT INTO parametreler (E_FIRMA_ADI) VALUES ('Firma')"_s).ok());
    QCoro::waitFor(window.login());
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(Loginfrm::Ok));
}

void TestLogin::offline_data()
{
    // Each call of the source uses the next answer, and calls beyond the list get true. The two
    // expected messages differ only by the final period, which shows which step stopped.
    QTest::addColumn<QList<bool>>("answers"); // what the system says, call by call
    QTest::addColumn<QString>("message");
    QTest::newRow("before the version check")
        << QList<bool>{false} << u"Lütfen İnternet Bağlantınızı Kontrol Ediniz"_s;
    QTest::newRow("before connecting")
        << QList<bool>{true, false} << u"Lütfen İnternet Bağlantınızı Kontrol Ediniz."_s;
}

void TestLogin::offline()
{
    QFETCH(QList<bool>, answers);
    // Shared so that the counter outlives the copies of the lambda held by net and can still be
    // read here.
    auto calls = std::make_shared<int>(0);
    net::setConnectivitySource([answers, calls] { return answers.value((*calls)++, true); });
    Dialogs::Hook hook;
    Loginfrm window;
    QSignalSpy finished(&window, &QDialog::finished);
    window.userEdit->setText(u"demo"_s);
    window.passwordEdit->setText(u"demo"_s);
    QCoro::waitFor(window.login());
    QCOMPARE(hook.shown.size(), 1);
    QTEST(hook.last().text, "message");
    QCOMPARE(hook.last().caption, QString());
    QCOMPARE(finished.size(), 0);
    // The count equals the list length: with {true, false} the login asked twice and stopped at
    // the first false.
    QCOMPARE(*calls, int(answers.size()));
}

void TestLogin::executee_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("result");
    QTest::newRow("signed in") << u"demo"_s << false << true;
    QTest::newRow("cancelled") << QString() << true << false;
    QTest::newRow("refused for letter case") << u"DEMO"_s << false << false;
}

void TestLogin::executee()
{
    QFETCH(QString, password);
    QFETCH(bool, cancel);
    QVERIFY(
        TestDatabase::exec(u"INSERT INTO kullanici (KULLANICI_ADI, PAROLA) VALUES ('demo', 'demo')"_s).ok());
    QVERIFY(TestDatabase::exec(u"INSERT INTO parametreler (E_FIRMA_ADI) VALUES ('Firma')"_s).ok());

    Dialogs::Hook hook;
    // Executee() opens its own window and returns a task; the visible Loginfrm found among the
    // top-level widgets is the one driven below.
    auto task = Loginfrm::Executee();
    Loginfrm *window = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *login = qobject_cast<Loginfrm *>(w); login && login->isVisible())
            window = login;
    QVERIFY(window);
    // Becomes null once the window is deleted, which the last check waits for.
    QPointer<Loginfrm> guard(window);
    if (cancel) {
        window->leaveButton->click();
    } else {
        window->userEdit->setText(u"demo"_s);
        window->passwordEdit->setText(password);
        window->loginButton->click();
    }
    // The task's value is whether the sign-in succeeded; a case-only refusal gives false, just
    // like cancelling.
    const bool signedIn = QCoro::waitFor(task);
    QTEST(signedIn, "result");
    // The window is destroyed once closed.
    QTRY_VERIFY(guard.isNull());
}

void TestLogin::enterMovesToNextControl()
{
    auto window = shownWindow();
    // Polled because focus arrives only after the window becomes active.
    QTRY_COMPARE(QApplication::focusWidget(), window->userEdit);
    QTest::keyClick(window->userEdit, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), window->passwordEdit);
    // Enter on the login button moves on as well; it does not log in.
    Dialogs::Hook hook;
    window->loginButton->setFocus();
    // Keypad Enter on the login button also just moves focus: no dialog appears and no login
    // starts.
    QTest::keyClick(window->loginButton, Qt::Key_Enter);
    QCOMPARE(QApplication::focusWidget(), window->leaveButton);
    QVERIFY(hook.shown.isEmpty());
    QVERIFY(!window->isBusy());
}

void TestLogin::enterInPasswordBoxLogsIn()
{
    QVERIFY(
        TestDatabase::exec(u"INSERT INTO kullanici (KULLANICI_ADI, PAROLA) VALUES ('demo', 'demo')"_s).ok());
    QVERIFY(TestDatabase::exec(u"INSERT INTO parametreler (E_FIRMA_ADI) VALUES ('Firma')"_s).ok());
    auto window = shownWindow();
    QSignalSpy finished(window.get(), &QDialog::finished);
    QTest::keyClicks(window->userEdit, u"demo"_s);
    // Return in the user box moves focus, so the following keyClicks type into the password box.
    QTest::keyClick(window->userEdit, Qt::Key_Return);
    QTest::keyClicks(window->passwordEdit, u"demo"_s);
    QTest::keyClick(window->passwordEdit, Qt::Key_Return);
    // Return in the password box starts the login, which finishes asynchronously, so the result is
    // polled.
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(Loginfrm::Ok));
}

void TestLogin::escapeInPasswordBoxDoesNothing()
{
    auto window = shownWindow();
    QSignalSpy finished(window.get(), &QDialog::finished);
    window->passwordEdit->setFocus();
    // Escape in the password box is swallowed instead of rejecting the dialog.
    QTest::keyClick(window->passwordEdit, Qt::Key_Escape);
    QCOMPARE(finished.size(), 0);
    QVERIFY(window->isVisible());
}

void TestLogin::escapeElsewhereEnds()
{
    auto window = shownWindow();
    QSignalSpy finished(window.get(), &QDialog::finished);
    window->userEdit->setFocus();
    // Escape anywhere else rejects the dialog with Cancel.
    QTest::keyClick(window->userEdit, Qt::Key_Escape);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(Loginfrm::Cancel));
}

void TestLogin::closeButtonEnds()
{
    auto window = shownWindow();
    QSignalSpy finished(window.get(), &QDialog::finished);
    QVERIFY(window->leaveButton->text().isEmpty());
    window->leaveButton->click();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), int(Loginfrm::Cancel));
}

void TestLogin::logoDragsWindow()
{
    auto window = shownWindow();
    const QPoint before = window->pos();
    // Each event is aimed at the logo at a global point mapped to its local coordinates; move
    // events carry NoButton as the changed button and only report what is held in buttons.
    const auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
        QMouseEvent event(type, window->logo->mapFromGlobal(QPointF(global)), QPointF(global),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(window->logo, &event);
    };
    const QPoint start = window->logo->mapToGlobal(QPoint(10, 10));
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    send(QEvent::MouseMove, start + QPoint(40, 25), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, start + QPoint(40, 25), Qt::NoButton);
    // Dragging by (40, 25) between press and move shifts the window by the same amount; polled
    // because the window system may apply the move late.
    QTRY_COMPARE(window->pos(), before + QPoint(40, 25));
    // Once released, moving the mouse leaves the window where it is.
    send(QEvent::MouseMove, start + QPoint(90, 90), Qt::NoButton);
    QCOMPARE(window->pos(), before + QPoint(40, 25));
}

void TestLogin::versionLabel()
{
    auto window = shownWindow();
    const BuildInfo own = GetBuildInfo();
    // The label shows the running build as major.minor.release.build.
    QCOMPARE(window->versionLabel->text(),
             u"%1.%2.%3.%4"_s.arg(own.major).arg(own.minor).arg(own.release).arg(own.build));
    QCOMPARE(window->V1, own.major);
    QCOMPARE(window->V4, own.build);
    QCOMPARE(window->windowTitle(), u"Mervane Otomasyonu"_s);
    // 1056 × 728 where the screen has room, never larger than the screen's free area (offscreen the
    // screen is 800 × 600).
    QCOMPARE(window->size(), QSize(1056, 728).boundedTo(window->screen()->availableGeometry().size()));
    QVERIFY(window->screen()->availableGeometry().contains(window->frameGeometry()));
    QVERIFY(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(window->pages->currentIndex(), 0);
    QCOMPARE(window->userEdit->placeholderText(), u"Kullanıcı Adı"_s);
    QCOMPARE(window->passwordEdit->placeholderText(), u"Parola"_s);
    QCOMPARE(window->userEdit->toolTip(), u"Kullanıcı Adınızı Yazınız"_s);
    QCOMPARE(window->passwordEdit->toolTip(), u"Parolanızı Yazınız"_s);
    QCOMPARE(window->passwordEdit->echoMode(), QLineEdit::Password);
    // Every character shows as "*", as the texts say.
    QStyleOptionFrame frame;
    frame.initFrom(window->passwordEdit);
    // The style hint returns the character code that the password box draws in place of each
    // letter.
    QCOMPARE(window->passwordEdit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &frame,
                                                      window->passwordEdit),
             int(u'*'));
    QCOMPARE(window->userEdit->width(), 200);
    QCOMPARE(window->titleLabel->text(), u"E-Fatura Bildirim Sistemi"_s);
}

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
