// The main window, the working window, the parameters window and the "Pdf Kayıt" dialog.
#include "TestDatabase.h"
#include "app/Anafrm.h"
#include "app/Application.h"
#include "common/Clock.h"
#include "common/Paths.h"
#include "data/DataModule1.h"
#include "data/Database.h"
#include "data/ParameterUpdate.h"
#include "data/UserQuery.h"
#include "einvoice/Efaturafrm.h"
#include "einvoice/GelenFaturalarPage.h"
#include "einvoice/GidecekFaturalarPage.h"
#include "einvoice/GidenFaturalarPage.h"
#include "einvoice/SorguPage.h"
#include "login/Loginfrm.h"
#include "settings/Parametrelerfrm.h"
#include "settings/Pdfyolfrm.h"
#include "widgets/ButtonEdit.h"
#include "widgets/Dialogs.h"
#include "widgets/UserState.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCoroTask>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using namespace efatura::gui;
using efatura::test::TestDatabase;

// Skips the case when initTestCase found no database server (m_db stays null), and otherwise fails
// it unless prepareDatabase succeeds. QSKIP and QVERIFY return from the calling function, so the
// macro only works written directly in a test slot. The do/while(false) lets it stand as one
// statement followed by a semicolon.
#define USE_DATABASE()                                                                                       \
    do {                                                                                                     \
        if (!m_db)                                                                                           \
            QSKIP("no test database server");                                                                \
        QVERIFY(prepareDatabase());                                                                          \
    } while (false)

namespace {

// Reads only the first row of parametreler into a map keyed by column name. prepareDatabase leaves
// exactly one row, so that row is the whole of the parameters. When runSql gives nothing or the
// table is empty, the map is empty and later comparisons against expected values fail instead of
// crashing.
QVariantMap parameterRow()
{
    auto query = runSql(u"SELECT * FROM parametreler"_s);
    QVariantMap row;
    if (!query || !query->next())
        return row;
    const QSqlRecord record = query->record();
    for (int i = 0; i < record.count(); ++i)
        row.insert(record.fieldName(i), query->value(i));
    return row;
}

// Looks the column up in ParameterRecord::fieldDefs and returns its declared width. An unknown
// name gives 0, so a maxLength comparison against it fails rather than passing by accident.
int columnWidth(const QString &column)
{
    for (const FieldDef &field : ParameterRecord::fieldDefs())
        if (field.name == column)
            return field.width;
    return 0;
}

} // namespace

// QtTest calls initTestCase once, then init before and cleanup after every slot. A slot named
// X_data supplies the rows that X runs once each. The database-backed cases share one TestDatabase
// and reset it per case through USE_DATABASE. m_dir serves every case as the program folder.
class TestShell : public QObject {
    Q_OBJECT

private slots:
    // Creates the shared test database once, if a server is reachable.
    void initTestCase();
    // Resets per-user and program state so no case sees what an earlier one left behind.
    void init();
    void cleanup();

    // Start-up
    void startupSignsInThenMainWindow();
    void startupLeftWithoutSigningIn();

    // Main window and working window
    void workingWindowCreatedOnce();
    // Each *_data slot fills the table its namesake reads with QFETCH/QTEST, one run per newRow.
    void presetDates_data();
    void presetDates();
    void rememberedRanges_data();
    void rememberedRanges();
    void rememberedPerUser();
    void dateTypedOverSelection_data();
    void dateTypedOverSelection();
    void exitButtonsPutWindowAway_data();
    void exitButtonsPutWindowAway();
    void gridLayoutsRestoredWhenPresent();
    void exitCommandEndsProgram();

    // Parameters window
    void parametersReloadedBeforeOpening();
    void roundTrip();
    void boxesLimitedToColumnWidth();
    void mailAccount_data();
    void mailAccount();
    void checkBoxRule_data();
    void checkBoxRule();
    void onayComboRule_data();
    void onayComboRule();
    void senaryoKeepsFreeText();
    void pathDialogs_data();
    void pathDialogs();
    void saveFailureIsReported();
    void accountChangeDropsTicket_data();
    void accountChangeDropsTicket();
    void escapeDoesNotClose();
    void unsavedChangesAsk();

    // "Pdf Kayıt"
    void pdfKayit_data();
    void pdfKayit();
    void pdfKayitOtherDestination();
    void pdfKayitFolderButton();
    void pdfKayitLooks();

    // Exercises Dialogs::Hook itself, which nearly every other case uses to record and answer
    // dialogs instead of showing them.
    void dialogHook();

private:
    // A fresh company database with one parameter row, connected and loaded.
    bool prepareDatabase();
    // Goes through Anafrm's own opening path and returns Anafrm's pointer, which is null when no
    // window opened; callers check it with QVERIFY.
    Parametrelerfrm *openParameters(Anafrm &main);

    // Null when no server was available; USE_DATABASE checks this before anything touches the
    // database.
    std::unique_ptr<TestDatabase> m_db;
    // Removed with its contents when the test object is destroyed; pdfKayit also uses it as the
    // "@" folder.
    QTemporaryDir m_dir;
};

// If the checks here fail, QtTest runs none of the cases. QVERIFY2 evaluates its message even on
// success, so the ternary makes sure error() is only called on a failed Status.
void TestShell::initTestCase()
{
    QVERIFY(m_dir.isValid());
    if (TestDatabase::available()) {
        m_db = std::make_unique<TestDatabase>(u"shell"_s);
        const Status created = m_db->create();
        QVERIFY2(created.ok(), qPrintable(created.ok() ? QString() : created.error().fullText()));
    }
}

// inianayol is derived from the same temporary folder as settings.paths.programFolder, so files a
// case writes land in m_dir. gridLayoutsRestoredWhenPresent repoints inianayol, and this puts it
// back for the next case.
void TestShell::init()
{
    // Each case starts as a user who has not listed anything yet.
    QFile::remove(UserState::filePath());
    DataModule1 &dm = DataModule1::instance();
    dm.settings = Settings();
    dm.settings.paths.programFolder = m_dir.path();
    dm.inianayol = programFolder(m_dir.path());
    dm.sqlbilgiler = ParameterRecord();
}

// The steps are chained with &&, so the first failure stops the rest. The ok lambda logs that
// failure's full text before returning false. The inserted values are the baseline later cases
// rely on: the company name that saveFailureIsReported expects unchanged, SERINO_KULLAN 'false'
// and GECMISFATURA_ONAY 1.
bool TestShell::prepareDatabase()
{
    DataModule1 &dm = DataModule1::instance();
    dm.settings.database = m_db->settings();
    const auto ok = [](const Status &status) {
        if (!status)
            qWarning().noquote() << status.error().fullText();
        return status.ok();
    };
    return ok(Database::connect(m_db->settings())) && ok(m_db->clear()) &&
           ok(TestDatabase::exec(
               u"INSERT INTO parametreler (E_FIRMA_ADI, E_KULLANICIKODU, E_KULLANICIADI, "
               "E_PAROLA, GECMISFATURA_ONAY, SERINO_KULLAN, E_SENARYO) VALUES ('Örnek Filo A.Ş.', "
               "'ORNEK', 'entegrasyon', 'gizli', 1, 'false', 'Temel Fatura')"_s)) &&
           ok(dm.reloadParameters());
}

// Drops any clock source a case installed through Clock::setFixed, so a fixed day does not carry
// over into the next case.
void TestShell::cleanup()
{
    Clock::setSource({});
}

namespace {

// Returns the first visible top-level widget of type W in QApplication::topLevelWidgets order, or
// null. Hidden windows are skipped, so a login window that has been hidden counts as gone.
template<typename W> W *shownTopLevel()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<W *>(w); found && found->isVisible())
            return found;
    return nullptr;
}

} // namespace

// Runs the real startup inside the event loop. A 10 ms poll fills the login form, and ends the
// loop with 7 once the main window is visible. The 10 s timer ends it with 1, so a stuck startup
// fails the comparison instead of hanging the run.
void TestShell::startupSignsInThenMainWindow()
{
    USE_DATABASE();
    QVERIFY(
        TestDatabase::exec(u"INSERT INTO kullanici (KULLANICI_ADI, PAROLA) VALUES ('demo', 'demo')"_s).ok());
    // The update setting is switched off before startup begins.
    DataModule1::instance().settings.update.enabled = false;
    // Any dialog raised during startup is recorded. The check after the loop expects none and
    // prints the first one's text if there was one.
    Dialogs::Hook hook;
    QPointer<Anafrm> main;
    // Queued with a zero delay so startSession runs inside the exec call below, not before the
    // loop exists.
    QTimer::singleShot(0, this, [] { startSession(StartupOptions()); });
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        // Typing only while the form is idle and the user box is still empty means the credentials
        // are entered and submitted once, not on every 10 ms tick.
        if (Loginfrm *login = shownTopLevel<Loginfrm>();
            login && !login->isBusy() && login->userEdit->text().isEmpty()) {
            login->userEdit->setText(u"demo"_s);
            login->passwordEdit->setText(u"demo"_s);
            login->loginButton->click();
        }
        // The QPointer is assigned on every tick. It holds the main window as soon as one is
        // visible and nulls itself if that window is deleted later.
        if ((main = shownTopLevel<Anafrm>()))
            QCoreApplication::exit(7);
    });
    poll.start(10);
    QTimer::singleShot(10000, this, [] { QCoreApplication::exit(1); });
    // exec returns the code given to QCoreApplication::exit: 7 from the poll on success, 1 from
    // the guard timer.
    QCOMPARE(QCoreApplication::exec(), 7);
    QVERIFY2(hook.shown.isEmpty(), qPrintable(hook.shown.value(0).text));
    QVERIFY(main);
    QCOMPARE(main->commandPages->currentIndex(), 0);
    QVERIFY(main->commandPages->isVisible());
    // The windows' titles are the program's own: no application name is appended to them.
    QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    QCOMPARE(DataModule1::instance().sqlkullanici.text(0, u"KULLANICI_ADI"_s), u"demo"_s);
    QTRY_VERIFY(!shownTopLevel<Loginfrm>());
    // Keeps closing the main window from being treated as the last window closing and making the
    // application quit.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    main->close();
    // The main window deletes itself after closing, which is what nulls the QPointer.
    QTRY_VERIFY(main.isNull());
}

// Esc on the login form each tick. The loop must then end with code 0 from startup itself, not 1
// from the 10 s guard, and no main window may have been shown.
void TestShell::startupLeftWithoutSigningIn()
{
    QTimer::singleShot(0, this, [] { startSession(StartupOptions()); });
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (Loginfrm *login = shownTopLevel<Loginfrm>())
            QTest::keyClick(login->userEdit, Qt::Key_Escape);
    });
    poll.start(10);
    QTimer::singleShot(10000, this, [] { QCoreApplication::exit(1); });
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!shownTopLevel<Anafrm>());
}

// The fixed day 10 Feb 2024 falls in a leap year. The incoming page's month preset is therefore
// 1–29 Feb, while the queue and sent pages start and end on the day itself.
void TestShell::workingWindowCreatedOnce()
{
    Clock::setFixed(QDateTime(QDate(2024, 2, 10), QTime(10, 0)));
    Anafrm main;
    QCOMPARE(main.objectName(), u"TAnafrm"_s);
    QCOMPARE(main.windowTitle(), u"Zelmar Yazılım E-Fatura Yönetim Sistemi"_s);
    QCOMPARE(main.sendInvoicesButton->text().remove(u'&'), u"Fatura Gönder"_s);
    QCOMPARE(main.parametersButton->text().remove(u'&'), u"Parametreler"_s);
    QCOMPARE(main.exitButton->text().remove(u'&'), u"Çıkış"_s);
    for (QPushButton *button : {main.sendInvoicesButton, main.parametersButton, main.exitButton})
        QCOMPARE(button->width(), 161);
    main.show();
    QVERIFY(main.commandPages->isVisible());
    // The working window does not exist until the send button is first clicked.
    QVERIFY(!main.efaturafrm());

    main.sendInvoicesButton->click();
    Efaturafrm *window = main.efaturafrm();
    QVERIFY(window);
    QCOMPARE(window->objectName(), u"Tefaturafrm"_s);
    QCOMPARE(window->windowTitle(), u"E-FATURA"_s);
    QVERIFY(!main.commandPages->isVisible());
    QVERIFY(main.mdiArea->isVisible());
    QCOMPARE(main.mdiArea->subWindowList().size(), 1);
    QVERIFY(main.efaturaSubWindow()->isMaximized());

    QTabWidget *pages = window->pages;
    QCOMPARE(pages->tabText(0).remove(u'&'), u"Gönderilecek Faturalar"_s);
    QCOMPARE(pages->tabText(1).remove(u'&'), u" Gelen Faturalar   "_s);
    QCOMPARE(pages->tabText(2).remove(u'&'), u"Gönderilen Faturalar"_s);
    QCOMPARE(pages->tabText(3).remove(u'&'), u"Sorgu Ekranı"_s);
    QCOMPARE(pages->tabText(4), u"Durum"_s);
    // The "Durum" tab exists at index 4 but stays hidden.
    QVERIFY(!pages->isTabVisible(4));
    QCOMPARE(pages->currentIndex(), 0);
    QCOMPARE(window->gidecekFaturalar->kindCombo->currentText(), u"Tümü"_s);
    QCOMPARE(window->gidecekFaturalar->kindCombo->count(), 3);
    QCOMPARE(window->gidenFaturalar->kindCombo->currentText(), u"e-Arşiv"_s);
    QCOMPARE(window->gidecekFaturalar->fromDate->date(), QDate(2024, 2, 10));
    QCOMPARE(window->gidecekFaturalar->toDate->date(), QDate(2024, 2, 10));
    QCOMPARE(window->gidenFaturalar->fromDate->date(), QDate(2024, 2, 10));
    QCOMPARE(window->gidenFaturalar->toDate->date(), QDate(2024, 2, 10));
    QCOMPARE(window->gelenFaturalar->fromDate->date(), QDate(2024, 2, 1));
    QCOMPARE(window->gelenFaturalar->toDate->date(), QDate(2024, 2, 29));

    // What the user leaves in it stays, whatever day it is when it comes back.
    window->gidecekFaturalar->fromDate->setDate(QDate(2024, 1, 1));
    window->gidecekFaturalar->kindCombo->setCurrentIndex(1);
    window->gelenFaturalar->toDate->setDate(QDate(2024, 3, 15));
    pages->setCurrentIndex(2);
    // The client's address is kept so identity, not mere equality, can be checked after reopening.
    const integrator::IntegrationClient *client = &window->webservis().client();
    Clock::setFixed(QDateTime(QDate(2024, 3, 20), QTime(9, 0)));

    // Esc in any box of a page closes the window.
    QTest::keyClick(window->gidecekFaturalar->fromDate, Qt::Key_Escape);
    QVERIFY(main.commandPages->isVisible());
    QVERIFY(!main.mdiArea->isVisible());
    QVERIFY(main.efaturaSubWindow()->isMinimized());
    QCOMPARE(main.efaturafrm(), window);

    // Reopening reuses the one sub-window. The tab goes back to index 0 even though index 2 was
    // left current, while the field values are kept.
    main.sendInvoicesButton->click();
    QCOMPARE(main.efaturafrm(), window);
    QCOMPARE(main.mdiArea->subWindowList().size(), 1);
    QVERIFY(main.efaturaSubWindow()->isMaximized());
    QVERIFY(!main.commandPages->isVisible());
    QCOMPARE(pages->currentIndex(), 0);
    QVERIFY(!pages->isTabVisible(4));
    QCOMPARE(window->gidecekFaturalar->fromDate->date(), QDate(2024, 1, 1));
    QCOMPARE(window->gidecekFaturalar->kindCombo->currentIndex(), 1);
    QCOMPARE(window->gelenFaturalar->toDate->date(), QDate(2024, 3, 15));
    // The same integrator client and ticket keeper as before.
    QCOMPARE(&window->webservis().client(), client);
}

// Rows cover months of 31, 29, 28 and 30 days and the year's last day, with today on the first,
// middle and last day of a month.
void TestShell::presetDates_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");
    QTest::newRow("31 days") << QDate(2024, 1, 15) << QDate(2024, 1, 1) << QDate(2024, 1, 31);
    QTest::newRow("leap february") << QDate(2024, 2, 29) << QDate(2024, 2, 1) << QDate(2024, 2, 29);
    QTest::newRow("february") << QDate(2023, 2, 1) << QDate(2023, 2, 1) << QDate(2023, 2, 28);
    QTest::newRow("30 days") << QDate(2024, 4, 30) << QDate(2024, 4, 1) << QDate(2024, 4, 30);
    QTest::newRow("december") << QDate(2023, 12, 31) << QDate(2023, 12, 1) << QDate(2023, 12, 31);
}

void TestShell::presetDates()
{
    QFETCH(QDate, today);
    // 23:59 tests that a time late in the day still presets from its date. For example, 29 Feb
    // 2024 gives the incoming range 1–29 Feb.
    Clock::setFixed(QDateTime(today, QTime(23, 59)));
    Anafrm main;
    main.openEfaturafrm();
    Efaturafrm *window = main.efaturafrm();
    QTEST(window->gelenFaturalar->fromDate->date(), "first");
    QTEST(window->gelenFaturalar->toDate->date(), "last");
    QCOMPARE(window->gidecekFaturalar->fromDate->date(), today);
    QCOMPARE(window->gidenFaturalar->toDate->date(), today);
}

// First row traced: d is 14 Mar. The range 8–14 Mar listed on 14 Mar ends on the listing day.
// Started three days later on 17 Mar, it moves by those three days to 11–17 Mar. A range that
// ended before its listing (Feb listed on 14 Mar) and a whole month listed mid-month stay exactly
// as saved.
void TestShell::rememberedRanges_data()
{
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QDate>("listed"); // the day of the listing
    QTest::addColumn<QDate>("today");  // the day of the next start
    QTest::addColumn<QDate>("shownFrom");
    QTest::addColumn<QDate>("shownTo");
    const QDate d(2024, 3, 14);
    QTest::newRow("the last seven days stay the last seven days")
        << d.addDays(-6) << d << d << d.addDays(3) << d.addDays(-3) << d.addDays(3);
    QTest::newRow("same day") << d << d << d << d << d << d;
    QTest::newRow("a range that ended before the listing stays as it was")
        << QDate(2024, 2, 1) << QDate(2024, 2, 29) << d << d.addDays(30) << QDate(2024, 2, 1)
        << QDate(2024, 2, 29);
    QTest::newRow("a month listed in its middle stays that month")
        << QDate(2024, 3, 1) << QDate(2024, 3, 31) << d << QDate(2024, 4, 2) << QDate(2024, 3, 1)
        << QDate(2024, 3, 31);
}

// Saved state goes through UserState only. The window is built on its own, without Anafrm, and
// presetForFirstOpening receives the start day explicitly.
void TestShell::rememberedRanges()
{
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QDate, listed);
    QFETCH(QDate, today);
    QFETCH(QDate, shownFrom);
    QFETCH(QDate, shownTo);
    UserState::saveRange(u"gidecek"_s, from, to, listed);
    UserState::setText(u"gidecek/tur"_s, u"e-Arşiv"_s);
    UserState::setText(u"giden/tur"_s, u"e-Fatura"_s);
    // The next start of the program opens the working window with them.
    Efaturafrm window;
    window.presetForFirstOpening(today);
    QCOMPARE(window.gidecekFaturalar->fromDate->date(), shownFrom);
    QCOMPARE(window.gidecekFaturalar->toDate->date(), shownTo);
    QCOMPARE(window.gidecekFaturalar->kindCombo->currentText(), u"e-Arşiv"_s);
    QCOMPARE(window.gidenFaturalar->kindCombo->currentText(), u"e-Fatura"_s);
    // Pages with nothing remembered keep the first opening's dates.
    QCOMPARE(window.gidenFaturalar->fromDate->date(), today);
    // A page with nothing saved falls back to the first-opening preset: the queue and sent pages
    // use today, and the incoming page starts on the 1st of today's month.
    QCOMPARE(window.gelenFaturalar->fromDate->date(), QDate(today.year(), today.month(), 1));
    // Kept in the user's configuration folder, not in the program folder.
    QVERIFY(QFileInfo::exists(UserState::filePath()));
    QVERIFY(!UserState::filePath().startsWith(m_dir.path()));
}

// A one-row user table stands in for the signed-in user. UserState keys depend on that user's
// name: a value saved under one name reads back empty once the name changes, and returns when the
// name is put back. The original table is restored at the end.
void TestShell::rememberedPerUser()
{
    MemTable &user = DataModule1::instance().sqlkullanici;
    const MemTable before = user;
    user = MemTable(UserQuery::fieldDefs());
    user.set(user.append(), u"KULLANICI_ADI"_s, u"ayşe"_s);
    UserState::setText(u"pdf/klasor"_s, u"/home/ayse/Faturalar"_s);
    QCOMPARE(UserState::text(u"pdf/klasor"_s), u"/home/ayse/Faturalar"_s);
    user.set(0, u"KULLANICI_ADI"_s, u"mehmet"_s);
    QCOMPARE(UserState::text(u"pdf/klasor"_s), QString());
    // The "Pdf Kayıt" dialog offers each user's own folder.
    user.set(0, u"KULLANICI_ADI"_s, u"ayşe"_s);
    Efaturafrm window;
    Pdfyolfrm dialog(&window);
    // The dialog deletes itself on close, as pdfKayit's QPointer check shows. On the stack that
    // would mean a second delete, so the attribute is switched off here and in the other
    // stack-built windows.
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    QCOMPARE(dialog.folderEdit->text(), u"/home/ayse/Faturalar"_s);
    user = before;
}

void TestShell::dateTypedOverSelection_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QDate>("date");
    QTest::newRow("with dots") << u"15.03.2024"_s << QDate(2024, 3, 15);
    QTest::newRow("digits only") << u"15032024"_s << QDate(2024, 3, 15);
    QTest::newRow("another year") << u"01.12.2023"_s << QDate(2023, 12, 1);
}

// Each date edit gets a known date, is fully selected, and is typed over. Both "15.03.2024" and
// the bare digits "15032024" must give 15 Mar 2024. One edit is taken from each of the three
// listing pages.
void TestShell::dateTypedOverSelection()
{
    QFETCH(QString, typed);
    QFETCH(QDate, date);
    Efaturafrm window;
    window.show();
    for (QDateEdit *edit : {window.gidecekFaturalar->fromDate, window.gelenFaturalar->toDate,
                            window.gidenFaturalar->fromDate}) {
        edit->setDate(QDate(2024, 1, 10));
        edit->selectAll();
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->date(), date);
        // The calendar that drops down speaks Turkish and starts the week on Monday.
        QCOMPARE(edit->calendarWidget()->locale().language(), QLocale::Turkish);
        QCOMPARE(edit->calendarWidget()->firstDayOfWeek(), Qt::Monday);
        // monthName(3) asks for the third month's long name in the edit's own locale.
        QCOMPARE(edit->locale().monthName(3), u"Mart"_s);
    }
}

void TestShell::exitButtonsPutWindowAway_data()
{
    QTest::addColumn<int>("page");
    // An empty button name means closing through the sub-window's own close box rather than a page
    // button.
    QTest::addColumn<QString>("button"); // empty: the sub-window's close box
    QTest::newRow("queue") << 0 << u"exitButton"_s;
    QTest::newRow("incoming") << 1 << u"exitButton"_s;
    QTest::newRow("sent") << 2 << u"exitButton"_s;
    QTest::newRow("close box") << 0 << QString();
}

// The page's exit button is found by its object name. Every way out must only minimise the window,
// leaving one sub-window and the same Efaturafrm for the next opening.
void TestShell::exitButtonsPutWindowAway()
{
    QFETCH(int, page);
    QFETCH(QString, button);
    Anafrm main;
    main.show();
    main.openEfaturafrm();
    Efaturafrm *window = main.efaturafrm();
    window->pages->setCurrentIndex(page);
    if (button.isEmpty()) {
        main.efaturaSubWindow()->close();
    } else {
        auto *exit = window->pages->widget(page)->findChild<QPushButton *>(button);
        QVERIFY(exit);
        QCOMPARE(exit->text().remove(u'&'), u"Çıkış"_s);
        exit->click();
    }
    QVERIFY(main.commandPages->isVisible());
    QVERIFY(main.efaturaSubWindow()->isMinimized());
    QCOMPARE(main.efaturafrm(), window);
    QCOMPARE(main.mdiArea->subWindowList().size(), 1);
}

// Three .INI files are written into a fresh program folder. Only the two named after listing pages
// are reported as restored, in that order. "baska.INI" matches no page and is ignored. With no
// incoming-page file present, that page restores nothing.
void TestShell::gridLayoutsRestoredWhenPresent()
{
    QTemporaryDir program;
    for (const QString &name : {u"e_gidecekfaturalar.INI"_s, u"e_gidenfaturalar.INI"_s, u"baska.INI"_s}) {
        QFile file(QDir(program.path()).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Layout]\n");
    }
    // Points the program folder at this case's own directory; init resets it for the next case.
    DataModule1::instance().inianayol = programFolder(program.path());
    Anafrm main;
    main.openEfaturafrm();
    QCOMPARE(main.efaturafrm()->restoredLayoutFiles(),
             (QStringList{QDir(program.path()).filePath(u"e_gidecekfaturalar.INI"_s),
                          QDir(program.path()).filePath(u"e_gidenfaturalar.INI"_s)}));
}

// The click is queued to run once the loop is up. Exit must end the loop with 0 before the 5 s
// guard ends it with 1.
void TestShell::exitCommandEndsProgram()
{
    Anafrm main;
    main.show();
    QTimer::singleShot(0, main.exitButton, &QPushButton::click);
    QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });
    QCOMPARE(QCoreApplication::exec(), 0);
}

Parametrelerfrm *TestShell::openParameters(Anafrm &main)
{
    main.openParametrelerfrm();
    return main.parametrelerfrm();
}

// Opening through Anafrm reloads the parameters. A change written to the table by another
// connection shows up on the next opening, but not in a window that is already open.
void TestShell::parametersReloadedBeforeOpening()
{
    USE_DATABASE();
    Anafrm main;
    main.show();
    Parametrelerfrm *window = openParameters(main);
    QVERIFY(window);
    QCOMPARE(window->objectName(), u"Tparametrelerfrm"_s);
    QCOMPARE(window->windowTitle(), u"Parametreler"_s);
    QVERIFY(window->isModal());
    // 910 × 651 where the screen has room (with some for the frame), never larger than its free area.
    const QRect area = window->screen()->availableGeometry();
    QCOMPARE(window->size(), QSize(910, 651).boundedTo(area.size() - QSize(16, 40)));
    // Retried because the frame geometry settles only after the window system has placed the
    // window.
    QTRY_VERIFY(area.contains(window->frameGeometry()));
    QCOMPARE(window->pages->tabText(0), u"E-Fatura İşlemleri"_s);
    QCOMPARE(window->pages->tabText(1), u"Parametreler"_s);
    QCOMPARE(window->textEdit(u"E_FIRMA_ADI"_s)->text(), u"Örnek Filo A.Ş."_s);

    // Another program changes the row meanwhile.
    QVERIFY(TestDatabase::exec(u"UPDATE parametreler SET E_FIRMA_ADI = 'Yeni Ünvan Ltd. Şti.'"_s).ok());
    QCOMPARE(window->textEdit(u"E_FIRMA_ADI"_s)->text(), u"Örnek Filo A.Ş."_s);
    // Nothing was edited, so closing asks no question and the window leaves Anafrm's list.
    window->cikisButton->click();
    QTRY_VERIFY(!main.parametrelerfrm());

    window = openParameters(main);
    QVERIFY(window);
    QCOMPARE(window->textEdit(u"E_FIRMA_ADI"_s)->text(), u"Yeni Ünvan Ltd. Şti."_s);
    window->close();
    QTRY_VERIFY(!main.parametrelerfrm());
}

// Every editable column shown as a line box or path box gets quotes, backslashes and Turkish
// letters, cut to the box's maxLength so the saved text must match exactly. The counter keeps the
// values of different columns apart unless a box is shorter than the counter's position, as the
// three-character PREFIX_ boxes are.
void TestShell::roundTrip()
{
    USE_DATABASE();
    Dialogs::Hook hook;
    auto window = std::make_unique<Parametrelerfrm>();
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    QHash<QString, QString> typed;
    int n = 0;
    for (const QString &column : editableParameterColumns()) {
        QLineEdit *edit = window->textEdit(column);
        ButtonEdit *path = window->buttonEdit(column);
        if (!edit && !path)
            continue;
        // Quotes, backslashes and Turkish letters in every box, as long as the box takes.
        const QString value = (u"İ'\\ğ"_s + QString::number(++n) + u" Şçö\"ü\\\\ 'x' "_s + column)
                                  .left(edit ? edit->maxLength() : path->edit()->maxLength());
        if (edit)
            edit->setText(value);
        else
            path->setText(value);
        typed.insert(column, value);
    }
    // All but the scenario, the date rule, the serial number box, the mail port and its security.
    QCOMPARE(typed.size(), editableParameterColumns().size() - 5);
    window->scenarioCombo->setEditText(u"Ö'zel \\ Senaryo"_s);
    window->pastDateCombo->setCurrentIndex(2);
    window->serialNumberCheck->setChecked(false);
    window->smtpPort->setValue(587);
    window->mailSsl->setCurrentIndex(window->mailSsl->findData(u"STARTTLS"_s));

    window->kaydetButton->click();
    // Exactly one dialog, the save confirmation, with no question or error along the way.
    QCOMPARE(hook.shown.size(), 1);
    QCOMPARE(hook.last().text, u"Kayıt Tamamlandı"_s);

    const QVariantMap row = parameterRow();
    for (auto it = typed.cbegin(); it != typed.cend(); ++it)
        QCOMPARE(row.value(it.key()).toString(), it.value());
    QCOMPARE(row.value(u"E_SENARYO"_s).toString(), u"Ö'zel \\ Senaryo"_s);
    QCOMPARE(row.value(u"GECMISFATURA_ONAY"_s).toInt(), 2);
    QCOMPARE(row.value(u"SERINO_KULLAN"_s).toString(), u"false"_s);
    QCOMPARE(row.value(u"SMTP_PORT"_s).toInt(), 587);
    QCOMPARE(row.value(u"MAIL_SSL"_s).toString(), u"STARTTLS"_s);
    // The record in memory follows at once.
    QCOMPARE(DataModule1::instance().sqlbilgiler.text(u"E_KULLANICIKODU"_s),
             typed.value(u"E_KULLANICIKODU"_s));

    // A new window shows exactly what was saved.
    auto again = std::make_unique<Parametrelerfrm>();
    again->setAttribute(Qt::WA_DeleteOnClose, false);
    for (auto it = typed.cbegin(); it != typed.cend(); ++it) {
        const QString shown = again->textEdit(it.key()) ? again->textEdit(it.key())->text()
                                                        : again->buttonEdit(it.key())->text();
        QCOMPARE(shown, it.value());
    }
    QCOMPARE(again->scenarioCombo->currentText(), u"Ö'zel \\ Senaryo"_s);
    QCOMPARE(again->pastDateCombo->currentIndex(), 2);
    QVERIFY(!again->serialNumberCheck->isChecked());
    QCOMPARE(again->smtpPort->value(), 587);
    QCOMPARE(again->mailSsl->currentData().toString(), u"STARTTLS"_s);

    // Saving twice writes twice and says so twice.
    again->kaydetButton->click();
    again->kaydetButton->click();
    QCOMPARE(hook.shown.size(), 3);
    QCOMPARE(parameterRow(), row);
}

// Each box's maxLength equals the column's declared width, except PREFIX_ boxes, which take 3. 600
// letters go into every box. The saved row then holds the cut text, for example 500 letters in
// E_FIRMA_ADI and 20 in E_VERGI_N.
void TestShell::boxesLimitedToColumnWidth()
{
    USE_DATABASE();
    Dialogs::Hook hook;
    Parametrelerfrm window;
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    for (const QString &column : editableParameterColumns()) {
        const bool prefix = column.startsWith(u"PREFIX_"_s);
        if (QLineEdit *edit = window.textEdit(column)) {
            QCOMPARE(edit->maxLength(), prefix ? 3 : columnWidth(column));
            edit->setText(QString(600, u'Ş'));
        } else if (ButtonEdit *path = window.buttonEdit(column)) {
            QCOMPARE(path->edit()->maxLength(), columnWidth(column));
            path->setText(QString(600, u'Ş'));
        }
    }
    QCOMPARE(window.scenarioCombo->lineEdit()->maxLength(), columnWidth(u"E_SENARYO"_s));
    window.kaydetButton->click();
    QCOMPARE(hook.last().text, u"Kayıt Tamamlandı"_s);
    const QVariantMap row = parameterRow();
    QCOMPARE(row.value(u"E_FIRMA_ADI"_s).toString(), QString(500, u'Ş'));
    QCOMPARE(row.value(u"E_VERGI_N"_s).toString(), QString(20, u'Ş'));
    QCOMPARE(row.value(u"PREFIX_EARSIV"_s).toString(), QString(3, u'Ş'));
}

// Traced rows: a NULL port with no SSL word is shown as 0 and "Yok" and saved back as NULL and
// "false". "true" on 465 is shown with the SSL/TLS label and saved as "true". A lower-case
// "starttls" is recognised and saved in upper case.
void TestShell::mailAccount_data()
{
    QTest::addColumn<QVariant>("port"); // as the row holds it; invalid: NULL
    QTest::addColumn<QString>("ssl");
    QTest::addColumn<int>("shownPort");
    QTest::addColumn<QString>("shownSsl");
    QTest::addColumn<QVariant>("savedPort");
    QTest::addColumn<QString>("savedSsl");
    QTest::newRow("nothing stored") << QVariant() << QString() << 0 << u"Yok"_s << QVariant() << u"false"_s;
    QTest::newRow("SSL on 465") << QVariant(465) << u"true"_s << 465
                                << u"SSL/TLS (465 portunda doğrudan, diğerlerinde STARTTLS)"_s
                                << QVariant(465) << u"true"_s;
    QTest::newRow("STARTTLS in lower case")
        << QVariant(587) << u"starttls"_s << 587 << u"STARTTLS"_s << QVariant(587) << u"STARTTLS"_s;
    // A word the list does not know is shown and saved as it stands, never changed unasked.
    QTest::newRow("a word of its own")
        << QVariant(25) << u"SSL"_s << 25 << u"SSL"_s << QVariant(25) << u"SSL"_s;
}

// An invalid QVariant in a row stands for NULL. It is bound as a typed null (int for the port,
// QString for SSL) so the driver writes a NULL of the column's type.
void TestShell::mailAccount()
{
    USE_DATABASE();
    QFETCH(QVariant, port);
    QFETCH(QString, ssl);
    QFETCH(int, shownPort);
    QFETCH(QString, shownSsl);
    QFETCH(QVariant, savedPort);
    QFETCH(QString, savedSsl);
    QVERIFY(TestDatabase::exec(
                u"UPDATE parametreler SET SMTP_PORT = :p, MAIL_SSL = :s, EPOSTA = 'fatura@ornek.com.tr', "
                "SMTP_HOST = 'posta.ornek.com.tr', PAROLA = 'posta-gizli'"_s,
                {{u":p"_s, port.isValid() ? port : QVariant(QMetaType::fromType<int>())},
                 {u":s"_s, ssl.isEmpty() ? QVariant(QMetaType::fromType<QString>()) : QVariant(ssl)}})
                .ok());
    // The row was changed through TestDatabase, so DataModule1's copy is reloaded before the
    // window is created.
    QVERIFY(DataModule1::instance().reloadParameters().ok());
    Dialogs::Hook hook;
    Parametrelerfrm window;
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    QCOMPARE(window.pages->tabText(2), u"E-Posta Hesabı"_s);
    QCOMPARE(window.textEdit(u"EPOSTA"_s)->text(), u"fatura@ornek.com.tr"_s);
    QCOMPARE(window.textEdit(u"SMTP_HOST"_s)->text(), u"posta.ornek.com.tr"_s);
    QCOMPARE(window.textEdit(u"PAROLA"_s)->echoMode(), QLineEdit::Password);
    QCOMPARE(window.smtpPort->value(), shownPort);
    QCOMPARE(window.mailSsl->currentText(), shownSsl);
    window.kaydetButton->click();
    QCOMPARE(hook.last().text, u"Kayıt Tamamlandı"_s);
    const QVariantMap row = parameterRow();
    QCOMPARE(row.value(u"SMTP_PORT"_s).isNull(), !savedPort.isValid());
    if (savedPort.isValid())
        QCOMPARE(row.value(u"SMTP_PORT"_s).toInt(), savedPort.toInt());
    QCOMPARE(row.value(u"MAIL_SSL"_s).toString(), savedSsl);
    // The mail password is hidden while typing and survives a save unchanged.
    QCOMPARE(row.value(u"PAROLA"_s).toString(), u"posta-gizli"_s);
}

// Only "false", in any letter case, leaves the box unchecked. Empty text, NULL and any other word
// check it. Saving writes back just "true" or "false", so "hayır" is stored afterwards as "true".
void TestShell::checkBoxRule_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("checked");
    QTest::newRow("false") << QVariant(u"false"_s) << false;
    QTest::newRow("FALSE") << QVariant(u"FALSE"_s) << false;
    QTest::newRow("False") << QVariant(u"False"_s) << false;
    QTest::newRow("true") << QVariant(u"true"_s) << true;
    QTest::newRow("empty") << QVariant(u""_s) << true;
    QTest::newRow("null") << QVariant() << true;
    QTest::newRow("other text") << QVariant(u"hayır"_s) << true;
}

void TestShell::checkBoxRule()
{
    USE_DATABASE();
    QFETCH(QVariant, stored);
    QFETCH(bool, checked);
    QVERIFY(
        TestDatabase::exec(u"UPDATE parametreler SET SERINO_KULLAN = :v"_s,
                           {{u":v"_s, stored.isNull() ? QVariant(QMetaType(QMetaType::QString)) : stored}})
            .ok());
    QVERIFY(DataModule1::instance().reloadParameters().ok());
    Dialogs::Hook hook;
    Parametrelerfrm window;
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    QCOMPARE(window.serialNumberCheck->text(), u"E-Fatura'da Stok Kodu Yerine Seri No Kullan"_s);
    QCOMPARE(window.serialNumberCheck->isChecked(), checked);
    window.kaydetButton->click();
    QCOMPARE(parameterRow().value(u"SERINO_KULLAN"_s).toString(), checked ? u"true"_s : u"false"_s);
}

// Stored 0–2 select that item. 5 or -1 leave no selection, and saving then writes -1, so a stored
// 5 becomes -1. NULL selects item 0.
void TestShell::onayComboRule_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("index");
    QTest::newRow("0") << QVariant(0) << 0;
    QTest::newRow("1") << QVariant(1) << 1;
    QTest::newRow("2") << QVariant(2) << 2;
    QTest::newRow("out of range") << QVariant(5) << -1;
    QTest::newRow("negative") << QVariant(-1) << -1;
    QTest::newRow("null") << QVariant() << 0;
}

void TestShell::onayComboRule()
{
    USE_DATABASE();
    QFETCH(QVariant, stored);
    QFETCH(int, index);
    QVERIFY(TestDatabase::exec(u"UPDATE parametreler SET GECMISFATURA_ONAY = :v"_s,
                               {{u":v"_s, stored.isNull() ? QVariant(QMetaType(QMetaType::Int)) : stored}})
                .ok());
    QVERIFY(DataModule1::instance().reloadParameters().ok());
    Dialogs::Hook hook;
    Parametrelerfrm window;
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    QCOMPARE(window.pastDateCombo->count(), 3);
    QCOMPARE(window.pastDateCombo->itemText(0), u"Onay İste"_s);
    QCOMPARE(window.pastDateCombo->itemText(1), u"İzin Verme"_s);
    QCOMPARE(window.pastDateCombo->itemText(2), u"İzin Ver"_s);
    QCOMPARE(window.pastDateCombo->currentIndex(), index);
    window.kaydetButton->click();
    QCOMPARE(parameterRow().value(u"GECMISFATURA_ONAY"_s).toInt(), index);
}

// The list holds two fixed entries. A stored text that is neither stays as the combo's edit text
// and is saved as it stands. Picking item 1 afterwards saves that item's text.
void TestShell::senaryoKeepsFreeText()
{
    USE_DATABASE();
    QVERIFY(TestDatabase::exec(u"UPDATE parametreler SET E_SENARYO = 'Özel Senaryo'"_s).ok());
    QVERIFY(DataModule1::instance().reloadParameters().ok());
    Dialogs::Hook hook;
    Parametrelerfrm window;
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    QCOMPARE(window.scenarioCombo->count(), 2);
    QCOMPARE(window.scenarioCombo->itemText(0), u"Temel Fatura"_s);
    QCOMPARE(window.scenarioCombo->itemText(1), u"Ticari Fatura"_s);
    QCOMPARE(window.scenarioCombo->currentText(), u"Özel Senaryo"_s);
    window.kaydetButton->click();
    QCOMPARE(parameterRow().value(u"E_SENARYO"_s).toString(), u"Özel Senaryo"_s);
    window.scenarioCombo->setCurrentIndex(1);
    window.kaydetButton->click();
    QCOMPARE(parameterRow().value(u"E_SENARYO"_s).toString(), u"Ticari Fatura"_s);
}

// An empty answer means the dialog was cancelled, so the box keeps the old path "/eski/yol". The
// sheet columns ask with a file dialog, the output folders with a folder dialog.
void TestShell::pathDialogs_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("answer"); // empty: cancelled
    QTest::addColumn<QString>("expected");

    const QString old = u"/eski/yol"_s;
    QTest::newRow("e-arşiv sheet chosen")
        << u"E_SEMA"_s << u"openFile"_s << u"/sema/earsiv.xslt"_s << u"/sema/earsiv.xslt"_s;
    QTest::newRow("e-arşiv sheet cancelled") << u"E_SEMA"_s << u"openFile"_s << QString() << old;
    QTest::newRow("e-fatura sheet chosen")
        << u"E_FATURA_SEMA"_s << u"openFile"_s << u"/sema/efatura.xslt"_s << u"/sema/efatura.xslt"_s;
    QTest::newRow("e-fatura sheet cancelled") << u"E_FATURA_SEMA"_s << u"openFile"_s << QString() << old;
    QTest::newRow("unsealed folder chosen")
        << u"E_FATURA_MUHURSUZ"_s << u"folder"_s << u"/giden/muhursuz"_s << u"/giden/muhursuz"_s;
    QTest::newRow("unsealed folder cancelled") << u"E_FATURA_MUHURSUZ"_s << u"folder"_s << QString() << old;
    QTest::newRow("gib folder chosen")
        << u"E_FATURA_GIB"_s << u"folder"_s << u"/giden/gib"_s << u"/giden/gib"_s;
    QTest::newRow("gib folder cancelled") << u"E_FATURA_GIB"_s << u"folder"_s << QString() << old;
}

void TestShell::pathDialogs()
{
    USE_DATABASE();
    QFETCH(QString, column);
    QFETCH(QString, kind);
    QFETCH(QString, answer);
    Dialogs::Hook hook;
    Parametrelerfrm window;
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    ButtonEdit *box = window.buttonEdit(column);
    QVERIFY(box);
    box->setText(u"/eski/yol"_s);
    // The answer is set before the click so the dialog the button raises receives it.
    hook.answer(answer);
    box->button()->click();
    QCOMPARE(hook.shown.size(), 1);
    QCOMPARE(hook.last().kind, kind);
    // For the sheet columns, the recorded text of the file dialog is the program's schema folder.
    if (kind == u"openFile"_s)
        QCOMPARE(hook.last().text, DataModule1::instance().programPath(u"EFATURA/Teknik/Sema/"_s));
    QTEST(box->text(), "expected");
}

// The connection is closed after the edit and before the save. The save must raise one critical
// message and leave the window open. After reconnecting, the row must still hold the baseline
// company name.
void TestShell::saveFailureIsReported()
{
    USE_DATABASE();
    Dialogs::Hook hook;
    Parametrelerfrm window;
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.show();
    window.textEdit(u"E_FIRMA_ADI"_s)->setText(u"Kaydedilmeyecek"_s);
    Database::disconnect();
    window.kaydetButton->click();
    QCOMPARE(hook.shown.size(), 1);
    QCOMPARE(hook.last().icon, MessageIcon::Critical);
    QCOMPARE(hook.last().text, u"Veritabanı bağlantısı açık değil."_s);
    QVERIFY(window.isVisible());
    QVERIFY(Database::connect(m_db->settings()).ok());
    QCOMPARE(parameterRow().value(u"E_FIRMA_ADI"_s).toString(), u"Örnek Filo A.Ş."_s);
}

// An empty column would mean that nothing about the account changes. Of the rows here, only the
// firm name leaves the client in place.
void TestShell::accountChangeDropsTicket_data()
{
    QTest::addColumn<QString>("column"); // empty: nothing of the account changes
    QTest::addColumn<bool>("dropped");
    QTest::newRow("corporate code") << u"E_KULLANICIKODU"_s << true;
    QTest::newRow("user name") << u"E_KULLANICIADI"_s << true;
    QTest::newRow("password") << u"E_PAROLA"_s << true;
    QTest::newRow("firm name only") << u"E_FIRMA_ADI"_s << false;
}

// The working window is opened first so its client exists before saving. Changing the corporate
// code, user name or password replaces the client object, seen as a new address. In every row, the
// credentials then match those built from the saved parameters.
void TestShell::accountChangeDropsTicket()
{
    USE_DATABASE();
    QFETCH(QString, column);
    QFETCH(bool, dropped);
    Dialogs::Hook hook;
    Anafrm main;
    main.openEfaturafrm();
    const integrator::IntegrationClient *before = &main.efaturafrm()->webservis().client();
    Parametrelerfrm *window = openParameters(main);
    QVERIFY(window);
    window->textEdit(column)->setText(u"değişti"_s);
    window->kaydetButton->click();
    QCOMPARE(hook.last().text, u"Kayıt Tamamlandı"_s);
    integrator::TicketCache &after = main.efaturafrm()->webservis();
    QCOMPARE(&after.client() != before, dropped);
    QCOMPARE(DataModule1::instance().sqlbilgiler.text(column), u"değişti"_s);
    // A new ticket is asked for with the account just saved.
    const integrator::Credentials expected = integrator::Credentials::fromParameters();
    QCOMPARE(after.credentials().CorporateCode, expected.CorporateCode);
    QCOMPARE(after.credentials().LoginName, expected.LoginName);
    QCOMPARE(after.credentials().Password, expected.Password);
    window->close();
}

// The hook answers an unanswered question with false, as dialogHook shows, so the first close
// attempt keeps the window and its edits. After a save nothing is pending and no question is
// asked. With the answer set to true, even a close() from code asks once and then discards the
// edit, leaving the memory record with the saved text.
void TestShell::unsavedChangesAsk()
{
    USE_DATABASE();
    Dialogs::Hook hook;
    Anafrm main;
    main.show();
    Parametrelerfrm *window = openParameters(main);
    QVERIFY(window);
    QVERIFY(!window->hasChanges());
    window->textEdit(u"E_FIRMA_ADI"_s)->setText(u"Başka Ünvan A.Ş."_s);
    QVERIFY(window->hasChanges());
    // "Hayır": the edits stay on screen.
    window->cikisButton->click();
    QCOMPARE(hook.shown.size(), 1);
    QCOMPARE(hook.last().kind, u"question"_s);
    QVERIFY(hook.last().text.contains(u"kaydedilmemiş değişiklikler"_s));
    QVERIFY(window->isVisible());
    QCOMPARE(window->textEdit(u"E_FIRMA_ADI"_s)->text(), u"Başka Ünvan A.Ş."_s);
    // After "Kaydet" nothing is left to lose: no question.
    window->kaydetButton->click();
    QCOMPARE(hook.last().text, u"Kayıt Tamamlandı"_s);
    QVERIFY(!window->hasChanges());
    // Cleared so the next check sees only dialogs raised by the following click.
    hook.shown.clear();
    window->cikisButton->click();
    QVERIFY(hook.shown.isEmpty());
    QTRY_VERIFY(!main.parametrelerfrm());
    // Edits thrown away on "Evet".
    window = openParameters(main);
    window->textEdit(u"E_FIRMA_ADI"_s)->setText(u"Atılacak Ünvan"_s);
    hook.answer(true);
    window->close();
    QCOMPARE(hook.shown.size(), 1);
    QTRY_VERIFY(!main.parametrelerfrm());
    QCOMPARE(DataModule1::instance().sqlbilgiler.text(u"E_FIRMA_ADI"_s), u"Başka Ünvan A.Ş."_s);
}

// Esc leaves the parameters window open and still held by Anafrm. Only the exit button closes it.
void TestShell::escapeDoesNotClose()
{
    USE_DATABASE();
    Anafrm main;
    main.show();
    Parametrelerfrm *window = openParameters(main);
    QVERIFY(window);
    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(window->isVisible());
    QCOMPARE(main.parametrelerfrm(), window);
    window->cikisButton->click();
    QTRY_VERIFY(!main.parametrelerfrm());
}

// previous and durum start with '1' for Kaydet or '0' for Vazgeç, and the path follows after "1:".
// For example, "1:/eski" means Kaydet with "/eski". Empty means no outcome yet. message is the one
// dialog expected, empty for none.
void TestShell::pdfKayit_data()
{
    QTest::addColumn<QString>(
        "previous"); // "1:/eski" (after "Kaydet"), "0:" (after "Vazgeç"), empty: none yet
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("durum"); // "1" Kaydet, "0" Vazgeç, empty: none
    QTest::addColumn<QString>("yol");
    QTest::addColumn<QString>("message");

    // "@" stands for the test's folder, where "belgeler/pdf" exists and "yok" does not.
    const QString empty = u"Lütfen Dosyanın Kayıt Edileceği Yeri Seçiniz"_s;
    QTest::newRow("kaydet") << QString() << u"@/belgeler/pdf"_s << u"kaydet"_s << u"1"_s
                            << u"@/belgeler/pdf"_s << QString();
    QTest::newRow("kaydet with empty box")
        << QString() << QString() << u"kaydet"_s << QString() << QString() << empty;
    QTest::newRow("kaydet with a folder that is not there")
        << QString() << u"@/yok"_s << u"kaydet"_s << QString() << QString()
        << u"Seçilen klasör bulunamadı: @/yok\nLütfen var olan bir klasör seçiniz."_s;
    QTest::newRow("vazgeç") << QString() << u"@/belgeler/pdf"_s << u"vazgec"_s << u"0"_s << QString()
                            << QString();
    QTest::newRow("vazgeç after kaydet")
        << u"1:/eski"_s << u"@/belgeler"_s << u"vazgec"_s << u"0"_s << QString() << QString();
    QTest::newRow("esc after kaydet")
        << u"1:/eski"_s << u"@/belgeler"_s << u"esc"_s << QString() << QString() << QString();
    QTest::newRow("close box after kaydet")
        << u"1:/eski"_s << u"@/belgeler"_s << u"closebox"_s << QString() << QString() << QString();
    QTest::newRow("esc after vazgeç")
        << u"0:"_s << QString() << u"esc"_s << QString() << QString() << QString();
}

// The folder is made anew for each row; mkpath succeeds when it already exists. "@" is then
// replaced in the three strings that may contain it.
void TestShell::pdfKayit()
{
    QFETCH(QString, previous);
    QFETCH(QString, folder);
    QFETCH(QString, action);
    QFETCH(QString, durum);
    QFETCH(QString, yol);
    QFETCH(QString, message);
    QVERIFY(QDir().mkpath(m_dir.filePath(u"belgeler/pdf"_s)));
    for (QString *text : {&folder, &yol, &message})
        text->replace(u"@"_s, m_dir.path());

    // Maps the first character to an outcome: "1…" gives Kaydet, "0…" gives Vazgec, and anything
    // else, the empty string included, gives Yok.
    const auto outcome = [](const QString &text) {
        return text.startsWith(u'1')   ? Efaturafrm::PdfKayit::Kaydet
               : text.startsWith(u'0') ? Efaturafrm::PdfKayit::Vazgec
                                       : Efaturafrm::PdfKayit::Yok;
    };
    Efaturafrm window;
    window.show();
    QCOMPARE(window.pdfkayitdurum(), Efaturafrm::PdfKayit::Yok);
    if (!previous.isEmpty())
        window.setPdfKayit(outcome(previous), previous.mid(2));

    Dialogs::Hook hook;
    // ask creates the dialog as a child of the window and returns a task that becomes ready only
    // once the dialog is closed. That is why the dialog is found with findChild and why the task
    // is checked for readiness.
    auto task = Pdfyolfrm::ask(&window);
    QPointer<Pdfyolfrm> dialog = window.findChild<Pdfyolfrm *>();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->yer, u"efatura"_s);
    // Each use starts from a cleared outcome.
    QCOMPARE(window.pdfkayitdurum(), Efaturafrm::PdfKayit::Yok);
    dialog->folderEdit->setText(folder);
    if (action == u"kaydet"_s)
        dialog->saveButton->click();
    else if (action == u"vazgec"_s)
        dialog->cancelButton->click();
    else if (action == u"esc"_s)
        QTest::keyClick(dialog->folderEdit->edit(), Qt::Key_Escape);
    else
        dialog->close();

    // An empty box or a folder that does not exist raises one message and keeps the dialog open.
    // Closing it afterwards leaves the outcome Yok with an empty path, even after an earlier
    // Kaydet.
    if (message.isEmpty()) {
        QVERIFY(hook.shown.isEmpty());
    } else {
        QCOMPARE(hook.shown.size(), 1);
        QCOMPARE(hook.last().text, message);
        // The dialog stays open until it is left some other way.
        QVERIFY(dialog && dialog->isVisible());
        QVERIFY(!task.isReady());
        dialog->close();
    }
    QTRY_VERIFY(task.isReady());
    // The dialog deletes itself once closed, which nulls the QPointer.
    QTRY_VERIFY(dialog.isNull());
    QCOMPARE(window.pdfkayitdurum(), outcome(durum));
    QCOMPARE(window.pdfkayityol(), yol);
}

// With yer set to something other than "efatura", Kaydet and Vazgeç neither close the dialog nor
// touch the window's saved outcome and path.
void TestShell::pdfKayitOtherDestination()
{
    Efaturafrm window;
    window.setPdfKayit(Efaturafrm::PdfKayit::Kaydet, u"/eski"_s);
    auto *dialog = new Pdfyolfrm(&window, &window);
    QPointer<Pdfyolfrm> guard(dialog);
    dialog->yer = u"baska"_s;
    dialog->show();
    dialog->folderEdit->setText(u"/yeni"_s);
    dialog->saveButton->click();
    dialog->cancelButton->click();
    QVERIFY(dialog->isVisible());
    QCOMPARE(window.pdfkayitdurum(), Efaturafrm::PdfKayit::Kaydet);
    QCOMPARE(window.pdfkayityol(), u"/eski"_s);
    dialog->close();
    QTRY_VERIFY(guard.isNull());
}

// A cancelled folder dialog leaves the box as it was; a chosen folder replaces its text.
void TestShell::pdfKayitFolderButton()
{
    Efaturafrm window;
    Pdfyolfrm dialog(&window);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    dialog.folderEdit->setText(u"/onceki"_s);
    Dialogs::Hook hook;
    hook.answer(QString());
    dialog.folderEdit->button()->click();
    QCOMPARE(hook.last().kind, u"folder"_s);
    QCOMPARE(dialog.folderEdit->text(), u"/onceki"_s);
    hook.answer(u"/secilen/klasor"_s);
    dialog.folderEdit->button()->click();
    QCOMPARE(dialog.folderEdit->text(), u"/secilen/klasor"_s);
}

// Pins the dialog's object name, title and the fixed pixel sizes of the dialog, box and buttons.
void TestShell::pdfKayitLooks()
{
    Efaturafrm window;
    Pdfyolfrm dialog(&window);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    dialog.show();
    QCOMPARE(dialog.objectName(), u"Tpdfyolfrm"_s);
    QCOMPARE(dialog.windowTitle(), u"Pdf Kayıt"_s);
    QCOMPARE(dialog.size(), QSize(699, 227));
    QCOMPARE(dialog.folderEdit->width(), 646);
    QCOMPARE(dialog.saveButton->text().remove(u'&'), u"Kaydet"_s);
    QCOMPARE(dialog.cancelButton->text().remove(u'&'), u"Vazgeç"_s);
    QCOMPARE(dialog.saveButton->width(), 153);
    QCOMPARE(dialog.cancelButton->width(), 153);
}

// The hook records every dialog with its kind, caption, icon and text. An answer set with answer()
// goes to the next dialog only: the second question gets false and the folder dialog an empty
// string. The count reaches 5: one message, two questions, one file dialog and one folder dialog.
void TestShell::dialogHook()
{
    Dialogs::Hook hook;
    Dialogs::message(nullptr, u"Metin"_s, u"UYARI"_s, MessageIcon::Critical);
    QCOMPARE(hook.shown.size(), 1);
    QCOMPARE(hook.last().kind, u"message"_s);
    QCOMPARE(hook.last().caption, u"UYARI"_s);
    QCOMPARE(hook.last().icon, MessageIcon::Critical);
    QCOMPARE(hook.last().text, u"Metin"_s);
    hook.answer(true);
    QVERIFY(Dialogs::question(nullptr, u"Emin misiniz?"_s));
    QVERIFY(!Dialogs::question(nullptr, u"Yine?"_s));
    hook.answer(u"/a/b.xslt"_s);
    QCOMPARE(Dialogs::openFile(nullptr, u"Aç"_s, u"/a"_s, u"*.xslt"_s), u"/a/b.xslt"_s);
    QCOMPARE(Dialogs::existingFolder(nullptr, u"Klasör"_s, u"/a"_s), QString());
    QCOMPARE(hook.shown.size(), 5);
    QCOMPARE(hook.last().kind, u"folder"_s);
}

// QTEST_MAIN creates the application object, runs the private slots and makes the process's exit
// code reflect failures.
QTEST_MAIN(TestShell)
#include "tst_shell.moc"
