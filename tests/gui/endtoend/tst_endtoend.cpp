// The demo as an accountant walks it, on the program's real windows (found by objectName), a company
// database filled with the demo data, the integrator sandbox and its SMTP sink: log in, list the queue,
// send invoices of both kinds, list, view, save, mail and cancel sent documents, list, view, accept and
// reject incoming ones, export both lists, check a buyer and save the parameters. Each step is one
// test function and builds on the ones before it. Every window and dialog the walk opens must lie whole
// inside the screen's free area: offscreen the screen is 1024 × 768 (EFATURA_TEST_SCREEN=WxH changes it),
// under Xvfb it is the X screen. With EFATURA_SCREENSHOTS=DIR the windows are saved there as PNG files
// along the way.
#include "TestDatabase.h"
#include "TestPaths.h"
#include "TestSandbox.h"
#include "XlsxReader.h"
#include "app/Anafrm.h"
#include "app/Application.h"
#include "common/Clock.h"
#include "common/TurkishFormat.h"
#include "data/DataModule1.h"
#include "data/Database.h"
#include "demo/DemoCatalog.h"
#include "demo/DemoData.h"
#include "einvoice/Efaturafrm.h"
#include "einvoice/ExportDialog.h"
#include "einvoice/GelenFaturalarPage.h"
#include "einvoice/GidecekFaturalarPage.h"
#include "einvoice/GidenFaturalarPage.h"
#include "einvoice/SorguPage.h"
#include "login/Loginfrm.h"
#include "settings/Parametrelerfrm.h"
#include "settings/Pdfyolfrm.h"
#include "viewer/Efaturagosterfrm.h"
#include "widgets/ButtonEdit.h"
#include "widgets/DataGrid.h"
#include "widgets/Desktop.h"
#include "widgets/Dialogs.h"
#include "widgets/PdfViewerWindow.h"
#include "widgets/ScreenFit.h"
#include "widgets/UserState.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileDialog>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyleOptionFrame>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QToolButton>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using namespace efatura::gui;
using efatura::test::TestDatabase;
using efatura::test::TestSandbox;

namespace {

// Builds the sandbox options with the SMTP sink switched on. m_sandbox is initialised from this in
// its declaration, so the sink exists as soon as the test object is built, before initTestCase
// reads its port.
TestSandbox::Options sandboxOptions()
{
    TestSandbox::Options o;
    o.smtp = true;
    return o;
}

// Walks QApplication's top-level widgets and returns the first one that casts to W, is visible and
// has the given objectName; otherwise null. Because hidden windows are skipped, a caller polling
// with QTRY sees the window only once it is shown, and sees null again once it closes, which
// several steps use to wait for a window to go away.
template<typename W> W *shownTopLevel(const QString &name)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *found = qobject_cast<W *>(w); found && found->isVisible() && found->objectName() == name)
            return found;
    return nullptr;
}

// One row of the company database, by column name.
QVariantMap row(const QString &sql, const QList<QPair<QString, QVariant>> &binds)
{
    // Runs on the program's own connection, so the test reads exactly what the program has
    // written.
    QSqlQuery q(Database::Baglanti());
    q.prepare(sql);
    for (const auto &b : binds)
        q.bindValue(b.first, b.second);
    QVariantMap out;
    // A failed query and an empty result both give an empty map. value() then yields an invalid
    // QVariant, whose toString() is empty. Only the first row is read.
    if (!q.exec() || !q.next())
        return out;
    for (int i = 0; i < q.record().count(); ++i)
        out.insert(q.record().fieldName(i), q.value(i));
    return out;
}

// Reads the first column of the first row as an int. A failed query or an empty result gives -1,
// so a comparison with 0 tells "no rows" apart from "query failed".
int count(const QString &sql, const QList<QPair<QString, QVariant>> &binds = {})
{
    QSqlQuery q(Database::Baglanti());
    q.prepare(sql);
    for (const auto &b : binds)
        q.bindValue(b.first, b.second);
    return q.exec() && q.next() ? q.value(0).toInt() : -1;
}

// Collects the texts of the recorded dialogs in the order they were shown. Steps use it both for
// failure messages and to compare the whole list against what is expected.
QStringList dialogTexts(const Dialogs::Hook &hook)
{
    QStringList texts;
    for (const DialogRecord &r : hook.shown)
        texts.append(r.text);
    return texts;
}

QString memoText(const QPlainTextEdit *memo)
{
    return memo->toPlainText();
}

// A button's caption as the user reads it: without the "&" of its mnemonic.
QString caption(const QAbstractButton *button)
{
    return QString(button->text()).remove(u'&');
}

} // namespace

// Each private slot is a test function. QtTest runs them in the order they are declared here, and
// each builds on the windows, database rows and m_sent entries that the earlier ones leave. A new
// step must therefore go where its preconditions already hold.
class TestEndToEnd : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the walk. It creates the database, the demo data, the sandbox and the
    // settings that logIn's session then reads.
    void initTestCase();
    void cleanupTestCase();
    // Starts the session and leaves m_main pointing at the main window. Every later step depends
    // on this.
    void logIn();
    // Opens the e-invoice working window and sets m_window, which every page step reads.
    void openWorkingWindow();
    void listQueue();
    // Sends two invoices of each kind and fills m_sent. The steps on sent documents look their
    // rows up by the UUIDs stored here.
    void sendTicked();
    void listSent();
    void viewSent();
    void savePdf();
    void mailSent();
    void cancelSent();
    void incoming();
    void exportLists();
    void checkBuyer();
    void saveParameters();
    // Comes last because it resizes the main window and shows widgets that are normally hidden
    // while a run is going on.
    void smallScreen();

private:
    // Does nothing unless EFATURA_SCREENSHOTS names a folder.
    void screenshot(QWidget *w, const QString &name);
    // The window lies whole inside the screen's free area and is not squeezed below what it needs.
    void checkFits(QWidget *window, const QString &what);
    // F5 with the keyboard focus in `inside`, in its active window.
    void pressF5(QWidget *inside);
    // Selects the tab whose text, with its "&" removed, equals tabText. Fails the test if no tab
    // matches.
    void showPage(const QString &tabText);
    // Clicks button number `button` inside the cell of the given column in a shown row, the way a
    // mouse would.
    void clickRowButton(DataGrid *grid, int shownRow, const QString &column, int button);
    // Toggles the SECIM check box of a shown row by clicking it.
    void tick(DataGrid *grid, int shownRow);
    // Returns the first shown row whose raw value in `field` equals `value`, or -1 if none does.
    int shownRowOf(DataGrid *grid, const QString &field, const QString &value) const;
    // The viewer while it is shown, else null.
    Efaturagosterfrm *viewer() const { return shownTopLevel<Efaturagosterfrm>(u"Tefaturagosterfrm"_s); }

    // A temporary folder, removed when the test object is destroyed. It holds the XDG folders, the
    // program and archive folders, and the PDF and workbook outputs.
    QTemporaryDir m_dir;
    // Created in initTestCase, after the check that may skip the whole test case.
    std::unique_ptr<TestDatabase> m_db;
    TestSandbox m_sandbox{sandboxOptions()};
    // Records each dialog the program shows: its kind, caption, text and buttons. Steps read the
    // list, compare it and clear it. answer() sets the replies in advance, before the click that
    // raises a question.
    std::unique_ptr<Dialogs::Hook> m_hook;
    // Its `opened` list holds the paths the program hands to the desktop. Steps use it to tell the
    // program's own viewer apart from an outside application.
    std::unique_ptr<Desktop::Hook> m_desktop;
    QDate m_today;
    // QPointer turns null if the window is deleted. That lets cleanupTestCase and later steps
    // notice a window that is already gone.
    QPointer<Anafrm> m_main;
    QPointer<Efaturafrm> m_window;

    // What the send step sent: queue key, number and UUID given by the integrator, per kind.
    struct SentInvoice {
        // Queue key and document number, taken from the queue when the row is ticked.
        QString eid;
        QString belgeno;
        // The integrator's number and UUID. They stay empty until sendTicked reads them back from
        // fatura_ust after the run.
        QString invoiceId;
        QString uuid;
        bool efatura = false;
    };
    // Holds four entries, two of each kind, in the order they were ticked. Later steps take the
    // first entry of a kind with find_if.
    QList<SentInvoice> m_sent;
};

void TestEndToEnd::screenshot(QWidget *w, const QString &name)
{
    const QString folder = qEnvironmentVariable("EFATURA_SCREENSHOTS");
    if (folder.isEmpty() || !w)
        return;
    QDir().mkpath(folder);
    // grab() renders the widget as it is now. A QVERIFY here only leaves this helper; the failure
    // is still recorded for the running test function.
    QVERIFY(w->grab().save(QDir(folder).filePath(name + u".png"_s)));
}

void TestEndToEnd::checkFits(QWidget *window, const QString &what)
{
    QVERIFY2(window, qPrintable(what));
    QTRY_VERIFY2(window->isVisible(), qPrintable(what));
    // availableGeometry leaves out panels and docks, so the window must fit the part of the screen
    // a user can actually use.
    const QRect area = window->screen()->availableGeometry();
    // The window system may still be placing it.
    QTRY_VERIFY2(area.contains(window->frameGeometry()),
                 qPrintable(u"%1 at %2,%3 %4×%5 is not inside the screen's %6×%7"_s.arg(what)
                                .arg(window->frameGeometry().x())
                                .arg(window->frameGeometry().y())
                                .arg(window->frameGeometry().width())
                                .arg(window->frameGeometry().height())
                                .arg(area.width())
                                .arg(area.height())));
    // An invalid hint, such as a widget with no layout, skips this check. Example: a dialog that
    // needs 1100 px of width fails on the default 1024 × 768 screen even if it was placed inside
    // it.
    const QSize needs = window->minimumSizeHint();
    QVERIFY2(!needs.isValid() || (needs.width() <= area.width() && needs.height() <= area.height()),
             qPrintable(u"%1 needs %2×%3"_s.arg(what).arg(needs.width()).arg(needs.height())));
}

void TestEndToEnd::pressF5(QWidget *inside)
{
    // Window activation arrives asynchronously, hence the polling. setFocus only makes the widget
    // the application's focus widget once its window is active, so this order is needed for a
    // shortcut to see the focus inside the page.
    inside->window()->activateWindow();
    QTRY_VERIFY(inside->window()->isActiveWindow());
    inside->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), inside);
    QTest::keyClick(inside, Qt::Key_F5);
}

void TestEndToEnd::showPage(const QString &tabText)
{
    auto *tabs = m_window->findChild<QTabWidget *>(u"pages"_s);
    QVERIFY(tabs);
    for (int i = 0; i < tabs->count(); ++i) {
        // Tab texts may carry a mnemonic "&". The comparison is made without it, but spaces count:
        // the incoming tab has to be asked for with its leading and trailing spaces.
        if (tabs->tabText(i).remove(u'&') == tabText) {
            // Clicks the tab bar at the centre of the tab, as a user would, so the page change
            // goes through the bar's own handling.
            QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(i).center());
            QCOMPARE(tabs->currentIndex(), i);
            return;
        }
    }
    QFAIL(qPrintable(u"no tab \"%1\""_s.arg(tabText)));
}

void TestEndToEnd::clickRowButton(DataGrid *grid, int shownRow, const QString &column, int button)
{
    QTableView *view = grid->view();
    // columnPosition gives the visual position. logicalIndex turns it back into the model column,
    // since the user may have moved columns.
    const int c = grid->columnPosition(column);
    QVERIFY(c >= 0);
    // The row comes into view; a pinned button column is at the edge already, the grid is not scrolled
    // sideways for it.
    const int scrolled = view->horizontalScrollBar()->value();
    // Without a pinned view, scrolling to the button's own cell brings it into view. With one,
    // scrolling to column 0 only moves the grid vertically, and the unchanged horizontal scroll
    // bar is checked afterwards.
    if (!grid->pinnedView())
        view->scrollTo(view->model()->index(shownRow, view->horizontalHeader()->logicalIndex(c)));
    else
        view->scrollTo(view->model()->index(shownRow, view->horizontalHeader()->logicalIndex(0)));
    // Returns the widget that paints the button, which is either the main view or the pinned one,
    // and the button's rectangle in that widget's coordinates.
    auto [target, r] = grid->buttonTarget(shownRow, column, button);
    QVERIFY(target && r.isValid());
    if (grid->pinnedView())
        QCOMPARE(view->horizontalScrollBar()->value(), scrolled);
    QVERIFY2(target->rect().contains(r.center()), "the button is not on screen");
    // What lies at that point is the button's view itself, not something over it.
    const QPoint global = target->mapToGlobal(r.center());
    // childAt answers with the topmost widget at that point. If anything covers the button there,
    // the comparison fails before any click is made.
    QCOMPARE(grid->window()->childAt(grid->window()->mapFromGlobal(global)), target);
    QTest::mouseClick(target, Qt::LeftButton, {}, r.center());
}

void TestEndToEnd::tick(DataGrid *grid, int shownRow)
{
    QTableView *view = grid->view();
    const int c = grid->columnPosition(u"SECIM"_s);
    QVERIFY(c >= 0);
    // Maps the check column's visual position to its model column before building the index.
    const QModelIndex index = view->model()->index(shownRow, view->horizontalHeader()->logicalIndex(c));
    view->scrollTo(index);
    // visualRect is in viewport coordinates, which is why the click goes to the viewport and not
    // to the view.
    const QRect cell = view->visualRect(index);
    // The check box sits at the left of its cell.
    const QPoint at(cell.left() + 10, cell.center().y());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
}

int TestEndToEnd::shownRowOf(DataGrid *grid, const QString &field, const QString &value) const
{
    // Iterates over the shown rows only, so a row hidden by the kind filter is never found.
    for (int r = 0; r < grid->shownRowCount(); ++r)
        if (grid->model()->table()->text(grid->tableRow(r), field) == value)
            return r;
    return -1;
}

void TestEndToEnd::initTestCase()
{
    // Without the database the whole test case is skipped, not failed.
    if (!TestDatabase::available())
        QSKIP("needs the database that scripts/test starts");
    QVERIFY(m_dir.isValid());
    // The send journal and other per-user files stay in the test's folder.
    qputenv("XDG_DATA_HOME", m_dir.filePath(u"xdg"_s).toUtf8());
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(u"config"_s).toUtf8());
    m_db = std::make_unique<TestDatabase>(u"endtoend"_s);
    // Creates the empty company database named endtoend that the demo data is loaded into.
    QVERIFY(m_db->create().ok());
    QVERIFY2(m_sandbox.start(), qPrintable(m_sandbox.errorString()));

    // The demo data as scripts/demo loads it: sixty queued invoices of the last six days.
    m_today = Clock::today();
    demo::Options options;
    options.outputFolder = m_dir.filePath(u"GidenMuhursuz"_s);
    // Both kinds use the same XSLT.
    options.xsltEfatura = options.xsltEarsiv = test::sourcePath(u"resources/ubl-tr/xslt/general.xslt"_s);
    const auto loaded = demo::load(Database::Baglanti(), options);
    // On success an empty message is passed, and the error text is built only when the load
    // failed.
    QVERIFY2(loaded, loaded ? "" : qPrintable(loaded.error().fullText()));
    QCOMPARE(loaded->invoices, 60);
    // The demo's mail account points at the SMTP sink's port of this test's sandbox.
    QVERIFY(TestDatabase::exec(u"UPDATE parametreler SET SMTP_PORT = :p"_s,
                               {{u":p"_s, QString::number(m_sandbox.smtpPort())}})
                .ok());

    // The settings file of the demo, with every fixed wait at 0.
    DataModule1 &dm = DataModule1::instance();
    // These settings are all in place before logIn starts the session that reads them.
    dm.settings = m_sandbox.settings();
    dm.settings.database = m_db->settings();
    // With every wait at 0, no step spends time on the program's fixed pauses.
    dm.settings.waits = {0, 0, 0, 0};
    dm.settings.paths.programFolder = m_dir.filePath(u"program"_s);
    dm.settings.archive.folder = m_dir.filePath(u"arsiv"_s);
    dm.settings.archive.incomingFolder = m_dir.filePath(u"GELENFATURALAR"_s);
    // The program folder must exist before the session writes under it, as viewSent's HTML check
    // relies on.
    QDir().mkpath(dm.settings.paths.programFolder);

    // The hooks come last, so setup shows nothing that a step would later find in m_hook->shown.
    m_hook = std::make_unique<Dialogs::Hook>();
    m_desktop = std::make_unique<Desktop::Hook>();
}

void TestEndToEnd::cleanupTestCase()
{
    if (m_main) {
        // Without this, deleting the last visible window would make the application quit while
        // QtTest is still running.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        delete m_main.data();
    }
    // The hooks are released only after the windows are gone, so nothing the teardown shows is
    // left unrecorded.
    m_hook.reset();
    m_desktop.reset();
}

void TestEndToEnd::logIn()
{
    // A zero-time timer runs startSession from the event loop. This function can then go on
    // polling for the login window while the session starts.
    QTimer::singleShot(0, this, [] { startSession(gui::StartupOptions()); });
    Loginfrm *login = nullptr;
    // The extra parentheses keep the assignment as the polled condition. The loop stops once the
    // window is shown and the pointer is set.
    QTRY_VERIFY((login = shownTopLevel<Loginfrm>(u"Tloginfrm"_s)));
    // The version check against the sandbox's download server runs first.
    QTRY_VERIFY_WITH_TIMEOUT(!login->isBusy(), 15000);
    // A different page here would mean the login window is showing something other than the
    // sign-in form after the version check.
    QCOMPARE(login->pages->currentWidget()->objectName(), u"loginPage"_s);
    checkFits(login, u"Tloginfrm"_s);
    QCOMPARE(login->windowTitle(), u"Mervane Otomasyonu"_s);
    auto *user = login->findChild<QLineEdit *>(u"userEdit"_s);
    auto *password = login->findChild<QLineEdit *>(u"passwordEdit"_s);
    QVERIFY(user && password);
    // Every character of the password shows as "*".
    QStyleOptionFrame frame;
    frame.initFrom(password);
    // Asks the widget's style which character masks a password, and compares it as a QChar.
    QCOMPARE(QChar(password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, &frame, password)),
             QChar(u'*'));
    QTest::keyClicks(user, demo::demoUserName());
    QTest::keyClick(user, Qt::Key_Return); // Enter moves on to the password
    QTest::keyClicks(password, demo::demoUserPassword());
    screenshot(login, u"01-login"_s);
    QTest::keyClick(password, Qt::Key_Return); // Enter in the password box signs in

    // Signing in can take up to 15 seconds, since it reads the company's data.
    QTRY_VERIFY_WITH_TIMEOUT((m_main = shownTopLevel<Anafrm>(u"TAnafrm"_s)), 15000);
    // No dialog may appear during sign-in. If one does, its texts are joined into the failure
    // message.
    QVERIFY2(m_hook->shown.isEmpty(), qPrintable(dialogTexts(*m_hook).join(u" | "_s)));
    QTRY_VERIFY(!shownTopLevel<Loginfrm>(u"Tloginfrm"_s));
    QCOMPARE(m_main->windowTitle(), u"Zelmar Yazılım E-Fatura Yönetim Sistemi"_s);
    // The titles are the program's own: no application name is added to them.
    QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    checkFits(m_main, u"TAnafrm"_s);
    // Row 0 of the user query must be the demo user who just signed in.
    QCOMPARE(DataModule1::instance().sqlkullanici.text(0, u"KULLANICI_ADI"_s), demo::demoUserName());
    QCOMPARE(DataModule1::instance().sqlbilgiler.text(u"E_FIRMA_ADI"_s), demo::firm().name);
    // The status bar says who works where.
    QTRY_VERIFY(m_main->statusBar()->isVisible());
    QCOMPARE(m_main->firmaDurum->text(), u"Firma: "_s + demo::firm().name);
    QCOMPARE(m_main->kullaniciDurum->text(), u"Kullanıcı: "_s + demo::demoUserName());
    // startsWith, because the label may add more after the database name.
    QVERIFY(m_main->veritabaniDurum->text().startsWith(u"Veritabanı: "_s + m_db->settings().name));
    // Only the host of the integrator's endpoint URL is shown.
    QCOMPARE(m_main->entegratorDurum->text(),
             u"Entegratör: "_s + QUrl(m_sandbox.settings().integrator.endpoint).host());
    // Qt's own texts are Turkish, whatever the desktop's language (the tests run under C.UTF-8).
    QCOMPARE(QLocale().language(), QLocale::Turkish);
    {
        // Temporary boxes, built only to read the texts Qt puts on its standard buttons.
        QMessageBox box(QMessageBox::Information, QString(), u"Metin"_s,
                        QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Ok)->text(), u"Tamam"_s);
        // caption() strips the "&" because the Cancel button carries a mnemonic.
        QCOMPARE(caption(box.button(QMessageBox::Cancel)), u"İptal"_s);
        QFileDialog files(m_main, u"Klasör Seç"_s);
        // The non-native dialog is made of Qt widgets, so its labels can be read.
        files.setOption(QFileDialog::DontUseNativeDialog);
        files.setFileMode(QFileDialog::Directory);
        // The lambda is called at once, to collect the texts of every label in the dialog.
        const QStringList labels = [&files] {
            QStringList t;
            for (QLabel *l : files.findChildren<QLabel *>())
                t.append(l->text());
            return t;
        }();
        // translate() returns the source text when no translation is loaded. The first check tells
        // that case apart from a wrong label.
        const QString lookIn = QCoreApplication::translate("QFileDialog", "Look in:");
        QVERIFY2(lookIn != u"Look in:"_s, "Qt's Turkish translations are not loaded");
        QVERIFY2(!labels.contains(u"Look in:"_s) && labels.contains(lookIn),
                 qPrintable(labels.join(u" | "_s)));
    }
    screenshot(m_main, u"02-main"_s);
}

void TestEndToEnd::openWorkingWindow()
{
    QVERIFY(m_main);
    // The command buttons live in a stacked widget that the working window replaces while it is
    // open.
    auto *commands = m_main->findChild<QStackedWidget *>(u"commandPages"_s);
    QVERIFY(commands && commands->isVisible());
    auto *faturaGonder = commands->findChild<QPushButton *>(u"sendInvoicesButton"_s);
    QVERIFY(faturaGonder);
    QCOMPARE(caption(faturaGonder), u"Fatura Gönder"_s);
    QTest::mouseClick(faturaGonder, Qt::LeftButton);
    // The working window is found as a child of the main window, not as a top-level window.
    QVERIFY((m_window = m_main->findChild<Efaturafrm *>(u"Tefaturafrm"_s)));
    QTRY_VERIFY(m_window->isVisible());
    QVERIFY(!commands->isVisible());
    QCOMPARE(m_window->windowTitle(), u"E-FATURA"_s);
    auto *tabs = m_window->findChild<QTabWidget *>(u"pages"_s);
    QCOMPARE(tabs->tabText(tabs->currentIndex()).remove(u'&'), u"Gönderilecek Faturalar"_s);
    auto *page = m_window->findChild<GidecekFaturalarPage *>(u"GidecekFaturalarPage"_s);
    // The queue's filter starts on today, so listQueue has to move the start date back before it
    // lists.
    QCOMPARE(page->findChild<QDateEdit *>(u"fromDate"_s)->date(), m_today);
    QCOMPARE(page->findChild<QComboBox *>(u"kindCombo"_s)->currentText(), u"Tümü"_s);
}

void TestEndToEnd::listQueue()
{
    // The rows come from the demo data loaded in initTestCase.
    auto *page = m_window->findChild<GidecekFaturalarPage *>(u"GidecekFaturalarPage"_s);
    QVERIFY(page);
    // The demo's queue spans the last six days.
    page->findChild<QDateEdit *>(u"fromDate"_s)->setDate(m_today.addDays(-6));
    auto *listele = page->findChild<QPushButton *>(u"listButton"_s);
    QCOMPARE(caption(listele), u"Faturaları Listele"_s);
    // F5 lists, as "Faturaları Listele" does.
    pressF5(page->findChild<QDateEdit *>(u"fromDate"_s));
    // Checked at once after the key press: listing runs asynchronously, and the page is busy until
    // it ends.
    QVERIFY(page->busy());
    QTRY_VERIFY_WITH_TIMEOUT(!page->busy(), 30000);
    QVERIFY2(m_hook->shown.isEmpty(), qPrintable(dialogTexts(*m_hook).join(u" | "_s)));
    QCOMPARE(memoText(page->messages), QString());

    auto *grid = page->findChild<DataGrid *>(u"queueGrid"_s);
    QCOMPARE(grid->shownRowCount(), 60);
    // Registered buyers go out as e-Fatura, the rest as e-Arşiv; the headers of the first are marked.
    int efatura = 0;
    for (int r = 0; r < grid->shownRowCount(); ++r) {
        const QString kind = grid->displayText(r, u"FATURA_TIPI"_s);
        QVERIFY2(kind == u"e-Fatura"_s || kind == u"e-Arşiv"_s, qPrintable(kind));
        efatura += kind == u"e-Fatura"_s;
        // The SIRANO column numbers the shown rows from 1.
        QCOMPARE(grid->displayText(r, u"cxGrid1DBTableView1SIRANO"_s), QString::number(r + 1));
        QVERIFY(!grid->displayText(r, u"BELGENO"_s).isEmpty());
        QVERIFY(!grid->displayText(r, u"MUSTERI_ADI"_s).isEmpty());
    }
    // Both kinds must be present, or the kind filter below would test nothing.
    QVERIFY(efatura > 0 && efatura < 60);
    // Counts the distinct invoice numbers whose header is flagged E_FATURA = '1' and whose queue
    // row has status 1. That count must equal the e-Fatura rows in the grid.
    QCOMPARE(
        count(
            u"SELECT COUNT(DISTINCT u.FATURANO) FROM fatura_ust u JOIN e_fatura e ON e.BELGENO = u.FATURANO "
            "WHERE u.E_FATURA = '1' AND e.DURUM_KODU = '1'"_s),
        efatura);
    // The footer sums are the queue's totals, in Turkish form, returns subtracted.
    QSqlQuery q(Database::Baglanti());
    // IF gives -1 for kinds containing IADE, so returns are subtracted. The third sum counts the
    // returns, because LIKE yields 0 or 1. Example: a sale of 100 and a return of 30 give a footer
    // of 70,00.
    QVERIFY(q.exec(u"SELECT SUM(IF(FATURA_TURU LIKE '%IADE%', -1, 1) * GENELTOPLAM), "
                   "SUM(IF(FATURA_TURU LIKE '%IADE%', -1, 1) * KDV), SUM(FATURA_TURU LIKE '%IADE%') "
                   "FROM e_fatura WHERE DURUM_KODU = '1'"_s) &&
            q.next());
    QVERIFY(q.value(2).toInt() > 0); // the demo queue has returns
    QCOMPARE(grid->footerText(u"GENELTOPLAM"_s), formatAmount(q.value(0).toDouble()));
    QCOMPARE(grid->footerText(u"KDV"_s), formatAmount(q.value(1).toDouble()));
    // The status line counts all listed rows, the ticked rows and their total. Nothing is ticked
    // yet.
    QCOMPARE(page->statusLabel->text(), u"Listede 60 fatura · Seçili: 0 fatura, Genel Toplam 0,00 TL"_s);
    screenshot(m_window, u"03-queue"_s);

    // "Fatura Türü" shows the rows of one kind; the others stay in the list.
    auto *kind = page->findChild<QComboBox *>(u"kindCombo"_s);
    struct Kind {
        QString text;
        int rows;
    };
    // Tümü comes last, so the full list is back on screen for the send step.
    for (const Kind &k :
         {Kind{u"e-Fatura"_s, efatura}, Kind{u"e-Arşiv"_s, 60 - efatura}, Kind{u"Tümü"_s, 60}}) {
        kind->setCurrentText(k.text);
        QCOMPARE(grid->shownRowCount(), k.rows);
        // The filter only hides rows in the grid; hafizaliste keeps all sixty.
        QCOMPARE(page->hafizaliste.rowCount(), 60);
        // Only the filtered passes check each row's kind, since Tümü shows both kinds.
        for (int r = 0; r < grid->shownRowCount() && k.rows < 60; ++r)
            QCOMPARE(grid->displayText(r, u"FATURA_TIPI"_s), k.text);
        if (k.rows < 60)
            QCOMPARE(
                page->statusLabel->text(),
                u"Listede 60 fatura, gösterilen %1 · Seçili: 0 fatura, Genel Toplam 0,00 TL"_s.arg(k.rows));
        if (k.text == u"e-Fatura"_s)
            screenshot(m_window, u"03-queue-efatura"_s);
    }
}

void TestEndToEnd::sendTicked()
{
    auto *page = m_window->findChild<GidecekFaturalarPage *>(u"GidecekFaturalarPage"_s);
    auto *grid = page->findChild<DataGrid *>(u"queueGrid"_s);
    // The page, grid and send button read here come from the list that listQueue left on screen.
    auto *gonder = page->findChild<QPushButton *>(u"sendButton"_s);
    QCOMPARE(caption(gonder), u"Gönder"_s);
    // Nothing ticked yet: the user is asked to choose.
    QTest::mouseClick(gonder, Qt::LeftButton);
    // Even with nothing ticked, the page goes busy for a moment, and the prompt arrives
    // asynchronously.
    QTRY_VERIFY_WITH_TIMEOUT(!page->busy() && !m_hook->shown.isEmpty(), 20000);
    QCOMPARE(dialogTexts(*m_hook), QStringList{u"Lütfen Seçim Yapınız"_s});
    m_hook->shown.clear();
    QCOMPARE(grid->shownRowCount(), 60);
    // The integrator has received nothing, because the refusal happened before any call.
    QCOMPARE(m_sandbox.received().size(), 0);

    // "Tümünü Seç" ticks every row, "Tüm Seçimleri Kaldır" clears them again.
    QTest::mouseClick(page->findChild<QToolButton *>(u"selectAllButton"_s), Qt::LeftButton);
    for (int r = 0; r < page->hafizaliste.rowCount(); ++r)
        QCOMPARE(page->hafizaliste.text(r, u"SECIM"_s), u"True"_s);
    QTest::mouseClick(page->findChild<QToolButton *>(u"unselectAllButton"_s), Qt::LeftButton);
    for (int r = 0; r < page->hafizaliste.rowCount(); ++r)
        QCOMPARE(page->hafizaliste.text(r, u"SECIM"_s), u"False"_s);

    // Two of each kind, as the user ticks them in the grid.
    int earsiv = 0, efatura = 0;
    // Ticks the first two rows of each kind in shown order and stops once both counts reach 2.
    // Example: with kinds Arşiv, Arşiv, Fatura, Arşiv, Fatura in rows 0 to 4, rows 0, 1, 2 and 4
    // are ticked.
    for (int r = 0; r < grid->shownRowCount() && (earsiv < 2 || efatura < 2); ++r) {
        const bool isEFatura = grid->displayText(r, u"FATURA_TIPI"_s) == u"e-Fatura"_s;
        if ((isEFatura ? efatura : earsiv) >= 2)
            continue;
        (isEFatura ? efatura : earsiv)++;
        tick(grid, r);
        // The tick is read back through the table row, since shown and table order may differ.
        const int t = grid->tableRow(r);
        QCOMPARE(page->hafizaliste.text(t, u"SECIM"_s), u"True"_s);
        m_sent.append({page->hafizaliste.text(t, u"E_ID"_s), page->hafizaliste.text(t, u"BELGENO"_s),
                       QString(), QString(), isEFatura});
    }
    QCOMPARE(m_sent.size(), 4);
    // The count and the sum of the ticked invoices.
    double tickedTotal = 0;
    // Sums the raw GENELTOPLAM of every ticked row in hafizaliste, for the expected status line
    // and the confirmation text.
    for (int r = 0; r < page->hafizaliste.rowCount(); ++r)
        if (page->hafizaliste.text(r, u"SECIM"_s) == u"True"_s)
            tickedTotal += page->hafizaliste.value(r, u"GENELTOPLAM"_s).toDouble();
    QCOMPARE(page->statusLabel->text(),
             u"Listede 60 fatura · Seçili: 4 fatura, Genel Toplam %1 TL"_s.arg(formatAmount(tickedTotal)));
    screenshot(m_window, u"04-queue-ticked"_s);

    // Asked first, with the count and the sum; then the run's account.
    m_hook->answer(true);
    QTest::mouseClick(gonder, Qt::LeftButton);
    // The run ends by listing the queue again. Java starts twice on the way (the program's check of GİB's
    // rules and the sandbox's), which a loaded machine can make slow.
    QTRY_VERIFY_WITH_TIMEOUT(!page->busy() && !page->sending() && grid->shownRowCount() == 56, 300000);
    const QString account = u"4 gönderildi, 0 gönderilemedi, 0 sonucu bekleniyor."_s;
    // Exactly two dialogs: the question with count and total, then the run's account.
    QCOMPARE(m_hook->shown.size(), 2);
    QVERIFY2(m_hook->shown.first().text.startsWith(
                 u"4 fatura entegratöre gönderilecek, Genel Toplam %1 TL"_s.arg(formatAmount(tickedTotal))),
             qPrintable(m_hook->shown.first().text));
    QCOMPARE(m_hook->last().text, account);
    m_hook->shown.clear();
    QCOMPARE(memoText(page->messages), account);
    page->messages->clear();
    QVERIFY(!page->findChild<QWidget *>(u"progressBar"_s)->isVisible());

    // Checks each sent invoice in the queue table and the header table. It also stores the
    // integrator's number and UUID, which every later step on sent documents looks rows up by.
    for (SentInvoice &s : m_sent) {
        QCOMPARE(shownRowOf(grid, u"BELGENO"_s, s.belgeno), -1);
        const QVariantMap queued =
            row(u"SELECT DURUM_KODU, DURUM, G_ETT, GONDERIM_TARIH FROM e_fatura WHERE E_ID = :e"_s,
                {{u":e"_s, s.eid}});
        QCOMPARE(queued.value(u"DURUM_KODU"_s).toString(), u"4"_s);
        QCOMPARE(queued.value(u"DURUM"_s).toString(), u"Gönderildi"_s);
        QVERIFY(!queued.value(u"G_ETT"_s).toString().isEmpty());
        QCOMPARE(queued.value(u"GONDERIM_TARIH"_s).toDate(), m_today);
        const QVariantMap header =
            row(u"SELECT E_FATFLAG, E_GIB_DURUM, LOGO_EVRAKNO, GIB_UUID FROM fatura_ust WHERE E_ID = :e"_s,
                {{u":e"_s, s.eid}});
        QCOMPARE(header.value(u"E_FATFLAG"_s).toString(), s.efatura ? u"1"_s : u"0"_s);
        QCOMPARE(header.value(u"E_GIB_DURUM"_s).toString(), u"1"_s);
        s.invoiceId = header.value(u"LOGO_EVRAKNO"_s).toString();
        s.uuid = header.value(u"GIB_UUID"_s).toString();
        QCOMPARE(s.invoiceId.size(), 16);
        // QUuid::fromString gives a null UUID when the text does not parse.
        QVERIFY(QUuid::fromString(s.uuid).isNull() == false);
    }
    QCOMPARE(m_sandbox.received().size(), 4);
    screenshot(m_window, u"05-queue-after-send"_s);

    // "SİL" asks first; "Hayır" keeps the row, "Evet" removes it from the queue for good.
    const int last = grid->shownRowCount() - 1;
    const int lastRow = grid->tableRow(last);
    // Key and description are taken before the row goes, for the checks after its removal.
    const QString eid = page->hafizaliste.text(lastRow, u"E_ID"_s);
    // The question and the result name the invoice: number, buyer and amount.
    const QString invoice =
        u"%1 – %2 – %3 TL"_s.arg(page->hafizaliste.text(lastRow, u"BELGENO"_s),
                                 page->hafizaliste.text(lastRow, u"MUSTERI_ADI"_s).simplified(),
                                 formatAmount(page->hafizaliste.value(lastRow, u"GENELTOPLAM"_s).toDouble()));
    // No to the first question, so the row must stay.
    m_hook->answer(false);
    // Button 0 of this column is the row's delete button.
    clickRowButton(grid, last, u"cxGrid1DBTableView1Column1"_s, 0);
    QCOMPARE(m_hook->shown.size(), 1);
    QCOMPARE(m_hook->last().caption, u"Uyarı"_s);
    QCOMPARE(m_hook->last().text,
             u"Fatura Gönderilecek Faturalar Listesinden Silinecek Devam Etmek İstiyormusunuz?\n\n"_s +
                 invoice);
    // The recorded buttons keep their "&" mnemonics.
    QCOMPARE(m_hook->last().buttons, (QStringList{u"&Evet"_s, u"&Hayır"_s}));
    QCOMPARE(grid->shownRowCount(), 56);
    // The same actions from the row's menu.
    QTimer::singleShot(0, this, [] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QCOMPARE(menu->objectName(), u"gridRowMenu"_s);
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->text(), u"SİL"_s);
        menu->actions().first()->trigger();
        menu->close();
    });
    // Yes, this time, for the question the menu's action raises.
    m_hook->answer(true);
    const QRect cell = grid->view()->visualRect(grid->view()->model()->index(last, 2));
    // Sent straight to the viewport with local and global positions, as the window system would
    // deliver a right click on the row.
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, cell.center(),
                                grid->view()->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(grid->view()->viewport(), &menuEvent);
    // The second question is shown only after the menu's event handling ends, hence the polling.
    QTRY_COMPARE(m_hook->shown.size(), 2);
    // The menu asks the same question as the button.
    QCOMPARE(m_hook->last().text, m_hook->shown.first().text);
    m_hook->shown.clear();
    // One row fewer: 60 − 4 sent − 1 deleted.
    QCOMPARE(grid->shownRowCount(), 55);
    QCOMPARE(page->hafizaliste.find(u"E_ID"_s, eid), -1);
    QCOMPARE(count(u"SELECT COUNT(*) FROM e_fatura WHERE E_ID = :e"_s, {{u":e"_s, eid}}), 0);
    QCOMPARE(memoText(page->messages), u"Gönderilecek faturalar listesinden silindi: "_s + invoice);
    page->messages->clear();
}

void TestEndToEnd::listSent()
{
    showPage(u"Gönderilen Faturalar"_s);
    auto *page = m_window->findChild<GidenFaturalarPage *>(u"GidenFaturalarPage"_s);
    auto *grid = page->findChild<DataGrid *>(u"sentGrid"_s);
    auto *kind = page->findChild<QComboBox *>(u"kindCombo"_s);
    auto *listele = page->findChild<QPushButton *>(u"listButton"_s);
    // The sent list opens on e-Arşiv.
    QCOMPARE(kind->currentText(), u"e-Arşiv"_s);

    // e-Arşiv is listed with the button, e-Fatura with F5 and the focus in the grid, so both ways
    // of listing are walked.
    for (const QString &kindText : {u"e-Arşiv"_s, u"e-Fatura"_s}) {
        kind->setCurrentText(kindText);
        if (kindText == u"e-Arşiv"_s) {
            QTest::mouseClick(listele, Qt::LeftButton);
        } else {
            pressF5(grid->view());
        }
        QTRY_VERIFY_WITH_TIMEOUT(!page->busy(), 20000);
        QVERIFY2(m_hook->shown.isEmpty(), qPrintable(dialogTexts(*m_hook).join(u" | "_s)));
        // Taken as a sign that the shown rows belong to the filter that was just set.
        QVERIFY(page->listIsCurrent());
        // Two rows each, because two invoices of each kind were sent.
        QCOMPARE(grid->shownRowCount(), 2);
        QCOMPARE(page->statusLabel->text(),
                 u"2 fatura listelendi (%1, %2 - %2)."_s.arg(kindText, formatDate(m_today)));
        double payable = 0;
        for (const SentInvoice &s : std::as_const(m_sent)) {
            if (s.efatura != (kindText == u"e-Fatura"_s))
                continue;
            // The lookup goes through the UUID saved in sendTicked, since the order of the rows is
            // not known.
            const int r = shownRowOf(grid, u"UUID"_s, s.uuid);
            QVERIFY2(r >= 0, qPrintable(s.invoiceId));
            QCOMPARE(grid->displayText(r, u"InvoiceId"_s), s.invoiceId);
            QCOMPARE(grid->displayText(r, u"Profileid"_s),
                     s.efatura ? grid->displayText(r, u"Profileid"_s) : u"EARSIVFATURA"_s);
            const QVariantMap queued = row(
                u"SELECT MUSTERI_ADI, GENELTOPLAM, KDV FROM e_fatura WHERE E_ID = :e"_s, {{u":e"_s, s.eid}});
            QCOMPARE(grid->displayText(r, u"Partyname"_s), queued.value(u"MUSTERI_ADI"_s).toString());
            QCOMPARE(grid->displayText(r, u"Payableamount"_s),
                     formatAmount(queued.value(u"GENELTOPLAM"_s).toDouble()));
            QCOMPARE(grid->displayText(r, u"TaxTotalAmount"_s),
                     formatAmount(queued.value(u"KDV"_s).toDouble()));
            // The creation time follows today's date after a space.
            QVERIFY(grid->displayText(r, u"Createdate"_s).startsWith(formatDate(m_today) + u' '));
            // The KDV of each matching queue row is added up. The footer of TaxTotalAmount must
            // equal that sum.
            payable += queued.value(u"KDV"_s).toDouble();
        }
        QCOMPARE(grid->footerText(u"TaxTotalAmount"_s), formatAmount(payable));
        // The row buttons stand at the right edge while the firm and the number are in view.
        QTRY_VERIFY(grid->pinnedView());
        QCOMPARE(grid->view()->horizontalScrollBar()->value(), 0);
        // Scroll bar at 0 but with a maximum above 0: the columns are wider than the view, and the
        // grid is unscrolled.
        QVERIFY(grid->view()->horizontalScrollBar()->maximum() > 0);
        const QRect firm = grid->view()->visualRect(grid->view()->model()->index(0, 1));
        QVERIFY(grid->view()->viewport()->rect().contains(firm));
        // The pinned view's rectangle, taken in grid coordinates.
        const QRect pinned(grid->pinnedView()->mapTo(grid, QPoint(0, 0)), grid->pinnedView()->size());
        QVERIFY(grid->rect().contains(pinned));
        // It must start right of the first row's company cell, so the buttons cover nothing the
        // user reads first.
        QVERIFY(pinned.left() > grid->view()->mapTo(grid, firm.topRight()).x());
        screenshot(m_window, kindText == u"e-Arşiv"_s ? u"06-sent-earsiv"_s : u"07-sent-efatura"_s);
    }
}

void TestEndToEnd::viewSent()
{
    auto *page = m_window->findChild<GidenFaturalarPage *>(u"GidenFaturalarPage"_s);
    auto *grid = page->findChild<DataGrid *>(u"sentGrid"_s);
    // Takes the first e-Fatura invoice ticked in sendTicked. The e-Fatura list from listSent is
    // still on screen.
    const SentInvoice &s = *std::find_if(m_sent.cbegin(), m_sent.cend(), [](auto &x) { return x.efatura; });
    const int r = shownRowOf(grid, u"UUID"_s, s.uuid);
    QVERIFY(r >= 0);
    // A double click on the row shows the document, as "Görüntüle" does.
    const QRect number = grid->view()->visualRect(grid->view()->model()->index(
        r, grid->view()->horizontalHeader()->logicalIndex(grid->columnPosition(u"InvoiceId"_s))));
    // As the window system delivers it: a click, then the second press as a double click.
    QTest::mouseClick(grid->view()->viewport(), Qt::LeftButton, {}, number.center());
    QTest::mouseDClick(grid->view()->viewport(), Qt::LeftButton, {}, number.center());
    Efaturagosterfrm *v = nullptr;
    // The viewer is polled for because it opens after the document has been fetched.
    QTRY_VERIFY_WITH_TIMEOUT((v = viewer()), 20000);
    QCOMPARE(v->windowTitle(), u"Görünüm"_s);
    checkFits(v, u"Görünüm"_s);
    QCOMPARE(v->findChild<QLabel *>(u"lbl_faturano2"_s)->text(), s.invoiceId);
    // The viewer names the file after the UUID with the extension .html.
    QCOMPARE(v->findChild<QLabel *>(u"lbl_dosyaadi2"_s)->text(), s.uuid + u".html"_s);
    QVERIFY(v->findChild<QLabel *>(u"lbl_dosyaboyutu2"_s)->text().endsWith(u" KB"_s));
    const QString party = grid->displayText(r, u"Partyname"_s);
    QCOMPARE(v->findChild<QLabel *>(u"lbl_faturasahibi2"_s)->text(), party);
    QCOMPARE(v->findChild<QLabel *>(u"lbl_musteriadi2"_s)->text(), party);
    // The amount shown in the viewer must match the grid's ChargeTotalAmount, not Payableamount.
    QCOMPARE(v->findChild<QLabel *>(u"lbl_faturatutari2"_s)->text(),
             grid->displayText(r, u"ChargeTotalAmount"_s));
    // The rendered HTML is written under the program folder set in initTestCase.
    QVERIFY(QFileInfo::exists(
        DataModule1::instance().programPath(u"EFATURA/ZELMAR/GIDEN/HTML/%1.html"_s.arg(s.uuid))));
    // What the browser shows: GİB's rendering with the number and the buyer.
    auto *browser = v->findChild<QWebEngineView *>(u"browser"_s);
    QString shown;
    // toPlainText answers through a callback on a later turn of the event loop. QTRY processes
    // events between tries, so a later try sees the text that an earlier call delivered.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            browser->page()->toPlainText([&shown](const QString &text) { shown = text; });
            return shown.contains(s.invoiceId) && shown.contains(party);
        }(),
        20000);
    screenshot(v, u"08-viewer"_s);
    QTest::mouseClick(v->findChild<QPushButton *>(u"cikisButton"_s), Qt::LeftButton);
    QTRY_VERIFY(!viewer());
    // The page may still be busy after the viewer closes, so it is waited for before the next step
    // starts.
    QTRY_VERIFY(!page->busy());
    QVERIFY2(m_hook->shown.isEmpty(), qPrintable(dialogTexts(*m_hook).join(u" | "_s)));
}

void TestEndToEnd::savePdf()
{
    auto *page = m_window->findChild<GidenFaturalarPage *>(u"GidenFaturalarPage"_s);
    auto *grid = page->findChild<DataGrid *>(u"sentGrid"_s);
    const QString folder = m_dir.filePath(u"pdf"_s);
    QDir().mkpath(folder);
    // Saves a PDF for each shown row. The list still holds the e-Fatura kind that listSent ended
    // on.
    for (int r = 0; r < grid->shownRowCount(); ++r) {
        const QString number = grid->displayText(r, u"InvoiceId"_s);
        clickRowButton(grid, r, u"cxGrid4DBTableView1btn"_s, GidenFaturalarPage::Pdf);
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = shownTopLevel<QDialog>(u"Tpdfyolfrm"_s)));
        QCOMPARE(dialog->windowTitle(), u"Pdf Kayıt"_s);
        checkFits(dialog, u"Pdf Kayıt"_s);
        auto *box = dialog->findChild<ButtonEdit *>(u"folderEdit"_s);
        if (r == 0) {
            // A folder that is not there is refused at once, before anything is fetched.
            m_sandbox.clearCalls();
            box->edit()->clear();
            QTest::keyClicks(box->edit(), folder + u"/yok"_s);
            QTest::mouseClick(dialog->findChild<QPushButton *>(u"saveButton"_s), Qt::LeftButton);
            QCOMPARE(
                dialogTexts(*m_hook),
                QStringList{
                    u"Seçilen klasör bulunamadı: %1/yok\nLütfen var olan bir klasör seçiniz."_s.arg(folder)});
            // A refusal with the single button Tamam; the dialog stays open for another try.
            QCOMPARE(m_hook->last().buttons, QStringList{u"Tamam"_s});
            m_hook->shown.clear();
            QVERIFY(dialog->isVisible());
            QVERIFY(m_sandbox.calls(u"GetInvoicePDF"_s).isEmpty());
            box->edit()->clear();
            QTest::keyClicks(box->edit(), folder);
            screenshot(dialog, u"09-pdf-kayit"_s);
        } else {
            // The box offers the folder of the previous PDF.
            QCOMPARE(box->text(), folder);
        }
        QTest::mouseClick(dialog->findChild<QPushButton *>(u"saveButton"_s), Qt::LeftButton);
        QTRY_VERIFY(!shownTopLevel<QDialog>(u"Tpdfyolfrm"_s));
        QTRY_VERIFY_WITH_TIMEOUT(!page->busy(), 20000);
        // The file is named after the integrator's invoice number.
        const QString path = QDir(folder).filePath(number + u".pdf"_s);
        QCOMPARE(page->statusLabel->text(), u"PDF kaydedildi: %1"_s.arg(QDir::toNativeSeparators(path)));
        QFile pdf(path);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        // The first five bytes must be the PDF signature.
        QVERIFY(pdf.read(5) == "%PDF-");
    }
    QVERIFY2(m_hook->shown.isEmpty(), qPrintable(dialogTexts(*m_hook).join(u" | "_s)));
}

void TestEndToEnd::mailSent()
{
    auto *page = m_window->findChild<GidenFaturalarPage *>(u"GidenFaturalarPage"_s);
    auto *grid = page->findChild<DataGrid *>(u"sentGrid"_s);
    auto *kind = page->findChild<QComboBox *>(u"kindCombo"_s);
    auto *listele = page->findChild<QPushButton *>(u"listButton"_s);
    // Both mail stores start empty, so each list below holds only this step's mail.
    m_sandbox.clearSmtpMails();
    m_sandbox.adminDelete(u"outbox"_s);

    // e-Fatura first, so the refused attempt and its port change happen before the e-Arşiv mail.
    for (bool efatura : {true, false}) {
        kind->setCurrentText(efatura ? u"e-Fatura"_s : u"e-Arşiv"_s);
        QTest::mouseClick(listele, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!page->busy(), 20000);
        const SentInvoice &s = *std::find_if(m_sent.cbegin(), m_sent.cend(),
                                             [efatura](auto &x) { return x.efatura == efatura; });
        const int r = shownRowOf(grid, u"UUID"_s, s.uuid);
        QVERIFY(r >= 0);
        // An e-Fatura goes to the queue row's EMAIL, an e-Arşiv to the header's F_EPOSTA.
        const QString recipient =
            efatura ? row(u"SELECT EMAIL FROM e_fatura WHERE E_ID = :e"_s, {{u":e"_s, s.eid}})
                          .value(u"EMAIL"_s)
                          .toString()
                    : row(u"SELECT F_EPOSTA FROM fatura_ust WHERE E_ID = :e"_s, {{u":e"_s, s.eid}})
                          .value(u"F_EPOSTA"_s)
                          .toString();
        QVERIFY(!recipient.isEmpty());

        m_hook->shown.clear();
        // The same "number – buyer – amount TL" form the program uses in its questions and
        // results.
        const QString invoice =
            u"%1 – %2 – %3 TL"_s.arg(s.invoiceId, grid->displayText(r, u"Partyname"_s).simplified(),
                                     grid->displayText(r, u"ChargeTotalAmount"_s));
        // This button opens the viewer in its mail mode, with the question and the recipient.
        clickRowButton(grid, r, u"cxGrid4DBTableView1btn"_s, GidenFaturalarPage::MailGonder);
        Efaturagosterfrm *v = nullptr;
        QTRY_VERIFY((v = viewer()));
        checkFits(v, u"Görünüm (mail)"_s);
        QCOMPARE(v->findChild<QLabel *>(u"mailSorusu"_s)->text(), u"MAİL GÖNDERMEK İSTİYOR MUSUNUZ?"_s);
        // Which invoice and to whom, before the user says yes.
        QCOMPARE(v->findChild<QLabel *>(u"mailInvoice"_s)->text(), invoice);
        QCOMPARE(v->findChild<QLineEdit *>(u"mailRecipient"_s)->text(), recipient);
        if (efatura) {
            screenshot(v, u"10-mail-question"_s);
            // A port changed in the database counts at once: here one where no server listens. The
            // message is Turkish and says where to look; the question stays for another try.
            quint16 dead = 0;
            {
                // Listening gets a free local port. The probe is destroyed at the end of the
                // block, which leaves the port closed.
                QTcpServer probe;
                QVERIFY(probe.listen(QHostAddress::LocalHost));
                dead = probe.serverPort();
            }
            // Bound as an int here; it is restored as text further down.
            QVERIFY(
                TestDatabase::exec(u"UPDATE parametreler SET SMTP_PORT = :p"_s, {{u":p"_s, int(dead)}}).ok());
            QTest::mouseClick(v->findChild<QPushButton *>(u"mailEvet"_s), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!v->busy() && !m_hook->shown.isEmpty(), 20000);
            QCOMPARE(m_hook->last().caption, u"Hata"_s);
            QVERIFY2(
                m_hook->last().text.startsWith(u"Hata Oluştu.\nMail Gönderilemedi\n"_s + invoice + u'\n'),
                qPrintable(m_hook->last().text));
            // The error names the port that was tried and points the user to the mail settings
            // page.
            QVERIFY2(m_hook->last().text.contains(u":%1). "_s.arg(dead)) &&
                         m_hook->last().text.contains(
                             u"\"E-Posta Hesabı\" sayfasında SMTP sunucusunu ve portunu"_s),
                     qPrintable(m_hook->last().text));
            m_hook->shown.clear();
            // The same viewer stays open, so the user can answer yes again.
            QCOMPARE(viewer(), v);
            QVERIFY(TestDatabase::exec(u"UPDATE parametreler SET SMTP_PORT = :p"_s,
                                       {{u":p"_s, QString::number(m_sandbox.smtpPort())}})
                        .ok());
        }
        QTest::mouseClick(v->findChild<QPushButton *>(u"mailEvet"_s), Qt::LeftButton);
        // Sent: the result names the invoice and the recipient, and the question closes, so that a second
        // mail is not one click away.
        QTRY_VERIFY_WITH_TIMEOUT(!viewer(), 20000);
        QCOMPARE(dialogTexts(*m_hook),
                 QStringList{u"Mail Gönderildi\n%1\nAlıcı: %2"_s.arg(invoice, recipient)});
        QCOMPARE(m_hook->last().buttons, QStringList{u"Tamam"_s});
        QTRY_VERIFY(!page->busy());

        if (efatura) {
            // The program mails the e-Fatura PDF itself, over SMTP.
            const QJsonArray mails = m_sandbox.smtpMails();
            QCOMPARE(mails.size(), 1);
            const QJsonObject mail = mails.first().toObject();
            QCOMPARE(mail.value(u"rcptTo"_s).toArray().first().toString(), recipient);
            QVERIFY(mail.value(u"subject"_s).toString().contains(s.invoiceId));
            const QJsonArray attachments = mail.value(u"attachments"_s).toArray();
            QCOMPARE(attachments.size(), 1);
            // The only attachment is named after the UUID with the extension .pdf.
            QCOMPARE(attachments.first().toObject().value(u"fileName"_s).toString(), s.uuid + u".pdf"_s);
        } else {
            // The integrator mails an e-Arşiv document.
            const QJsonArray outbox = m_sandbox.outbox();
            QCOMPARE(outbox.size(), 1);
            QCOMPARE(outbox.first().toObject().value(u"uuid"_s).toString(), s.uuid);
            QCOMPARE(outbox.first().toObject().value(u"receiver"_s).toString(), recipient);
        }
    }
    m_hook->shown.clear();
}

void TestEndToEnd::cancelSent()
{
    auto *page = m_window->findChild<GidenFaturalarPage *>(u"GidenFaturalarPage"_s);
    auto *grid = page->findChild<DataGrid *>(u"sentGrid"_s);
    auto *kind = page->findChild<QComboBox *>(u"kindCombo"_s);
    // The e-Arşiv list is on screen after the mail step; the e-Fatura one is cancelled too.
    for (bool efatura : {false, true}) {
        kind->setCurrentText(efatura ? u"e-Fatura"_s : u"e-Arşiv"_s);
        QTest::mouseClick(page->findChild<QPushButton *>(u"listButton"_s), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!page->busy(), 20000);
        const SentInvoice &s = *std::find_if(m_sent.cbegin(), m_sent.cend(),
                                             [efatura](auto &x) { return x.efatura == efatura; });
        const int r = shownRowOf(grid, u"UUID"_s, s.uuid);
        QVERIFY(r >= 0);
        // The invoice must not be cancelled yet, or the check below would prove nothing.
        QVERIFY(grid->displayText(r, u"StatusDescription"_s) != u"İptal edildi"_s);
        const QString invoice =
            u"%1 – %2 – %3 TL"_s.arg(s.invoiceId, grid->displayText(r, u"Partyname"_s).simplified(),
                                     grid->displayText(r, u"ChargeTotalAmount"_s));
        // This button opens the viewer in its cancel mode.
        clickRowButton(grid, r, u"cxGrid4DBTableView1btn"_s, GidenFaturalarPage::IptalEt);
        Efaturagosterfrm *v = nullptr;
        QTRY_VERIFY((v = viewer()));
        checkFits(v, u"Görünüm (iptal)"_s);
        QCOMPARE(v->findChild<QLabel *>(u"iptalSorusu"_s)->text(),
                 u"FATURA  İPTAL EDİLECEK. DEVAM ETMEK İSTİYOR MUSUNUZ?"_s);
        QCOMPARE(v->findChild<QLabel *>(u"iptalFatura"_s)->text(), invoice);
        if (!efatura)
            screenshot(v, u"11-cancel-question"_s);
        QTest::mouseClick(v->findChild<QPushButton *>(u"iptalEvet"_s), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!viewer(), 20000);
        QCOMPARE(dialogTexts(*m_hook), QStringList{u"Fatura İptal Edildi\n"_s + invoice});
        QCOMPARE(m_hook->last().buttons, QStringList{u"Tamam"_s});
        m_hook->shown.clear();
        // The list is fetched again and shows the new state.
        QTRY_VERIFY_WITH_TIMEOUT(!page->busy() && shownRowOf(grid, u"UUID"_s, s.uuid) >= 0 &&
                                     grid->displayText(shownRowOf(grid, u"UUID"_s, s.uuid),
                                                       u"StatusDescription"_s) == u"İptal edildi"_s,
                                 20000);
        // The sandbox itself must hold the document as cancelled, not just the grid's label.
        QVERIFY(m_sandbox.document(s.uuid).value(u"cancelled"_s).toBool());
        // A cancelled document looks different from the others: grey and struck through.
        const int cancelled = shownRowOf(grid, u"UUID"_s, s.uuid);
        // In every row, column 1 is struck through exactly when the status reads cancelled. The
        // cancelled row also needs a foreground colour.
        for (int row = 0; row < grid->shownRowCount(); ++row) {
            const QModelIndex cell = grid->view()->model()->index(row, 1);
            const bool struck = cell.data(Qt::FontRole).value<QFont>().strikeOut();
            QCOMPARE(struck, grid->displayText(row, u"StatusDescription"_s) == u"İptal edildi"_s);
            if (row == cancelled)
                QVERIFY(struck && cell.data(Qt::ForegroundRole).isValid());
        }
        if (efatura)
            screenshot(m_window, u"11-sent-cancelled"_s);
    }
}

void TestEndToEnd::incoming()
{
    // The tab's text carries these spaces, and showPage compares them too.
    showPage(u" Gelen Faturalar   "_s);
    auto *page = m_window->findChild<GelenFaturalarPage *>(u"GelenFaturalarPage"_s);
    auto *grid = page->findChild<DataGrid *>(u"incomingGrid"_s);
    // The sandbox's incoming invoices are of the last two weeks, which may reach into last month.
    page->findChild<QDateEdit *>(u"fromDate"_s)->setDate(m_today.addDays(-20));
    QTest::mouseClick(page->findChild<QPushButton *>(u"listButton"_s), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!page->busy(), 20000);
    QVERIFY2(m_hook->shown.isEmpty(), qPrintable(dialogTexts(*m_hook).join(u" | "_s)));
    QCOMPARE(grid->shownRowCount(), 4);
    QCOMPARE(page->statusLabel->text(), u"4 fatura listelendi."_s);
    const QJsonArray documents = m_sandbox.documents(u"incoming"_s);
    // The sandbox holds exactly the four incoming documents shown.
    QCOMPARE(documents.size(), 4);
    for (int r = 0; r < 4; ++r) {
        // For incoming rows the key and the number are the same.
        QCOMPARE(grid->displayText(r, u"E_ID"_s), grid->displayText(r, u"BELGENO"_s));
        // The date column shows day.month.year and the time to the second.
        QVERIFY(QRegularExpression(u"^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d$"_s)
                    .match(grid->displayText(r, u"cxGrid3DBTableView1FATURATARIH"_s))
                    .hasMatch());
    }
    screenshot(m_window, u"12-incoming"_s);

    // The commercial ones can be answered; a basic invoice cannot.
    QList<int> commercial;
    for (int r = 0; r < 4; ++r)
        if (grid->displayText(r, u"SENARYO"_s) == u"TICARIFATURA"_s)
            commercial.append(r);
    QVERIFY(commercial.size() >= 2);
    const int acceptRow = commercial.at(0);
    const int rejectRow = commercial.at(1);
    const QString acceptUid = grid->displayText(acceptRow, u"UID"_s);
    const QString acceptNo = grid->displayText(acceptRow, u"BELGENO"_s);
    // Rows are found by their UUID: an answer lists the invoices again.
    const QString rejectUid = grid->displayText(rejectRow, u"UID"_s);
    // Builds the description the program uses for an incoming invoice. TRY or an empty currency is
    // written as TL; any other code, such as USD, is written as it stands.
    const auto invoiceOf = [grid](int r) {
        const QString currency = grid->displayText(r, u"DocumentCurrency"_s);
        return u"%1 – %2 – %3 %4"_s.arg(grid->displayText(r, u"BELGENO"_s),
                                        grid->displayText(r, u"Partyname"_s).simplified(),
                                        grid->displayText(r, u"Payableamount"_s),
                                        currency == u"TRY"_s || currency.isEmpty() ? u"TL"_s : currency);
    };
    const QString acceptInvoice = invoiceOf(acceptRow);

    // A double click on the row: the PDF in the program's own viewer, as "GÖRÜNTÜLE" shows it.
    const QRect number = grid->view()->visualRect(grid->view()->model()->index(
        acceptRow, grid->view()->horizontalHeader()->logicalIndex(grid->columnPosition(u"BELGENO"_s))));
    // As the window system delivers it: a click, then the second press as a double click.
    QTest::mouseClick(grid->view()->viewport(), Qt::LeftButton, {}, number.center());
    // The second press arrives as a double click, as the window system would deliver it.
    QTest::mouseDClick(grid->view()->viewport(), Qt::LeftButton, {}, number.center());
    QWidget *pdfWindow = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((pdfWindow = shownTopLevel<QWidget>(u"PdfViewerWindow"_s)), 20000);
    QTRY_VERIFY(!page->busy());
    checkFits(pdfWindow, u"PdfViewerWindow"_s);
    QCOMPARE(pdfWindow->windowTitle(), u"Gelen Fatura %1"_s.arg(acceptNo));
    // The PDF is shown in the program's own window; nothing is handed to the desktop.
    QVERIFY(m_desktop->opened.isEmpty());
    screenshot(pdfWindow, u"13-incoming-pdf"_s);
    pdfWindow->close();
    QTRY_VERIFY(!shownTopLevel<QWidget>(u"PdfViewerWindow"_s));
    QVERIFY2(m_hook->shown.isEmpty(), qPrintable(dialogTexts(*m_hook).join(u" | "_s)));

    // "KABUL ET": asked first; recorded once, its XML archived byte for byte; no memo line on success.
    m_hook->answer(true);
    clickRowButton(grid, shownRowOf(grid, u"UID"_s, acceptUid), u"cxGrid3DBTableView1Btn"_s,
                   GelenFaturalarPage::KabulEt);
    QTRY_VERIFY_WITH_TIMEOUT(!page->busy(), 20000);
    QCOMPARE(m_hook->shown.size(), 1);
    // The one dialog is the question, and it names the invoice.
    QVERIFY2(m_hook->last().kind == u"question"_s && m_hook->last().text.contains(acceptInvoice),
             qPrintable(m_hook->last().text));
    m_hook->shown.clear();
    QCOMPARE(page->statusLabel->text(), u"Kabul edildi: "_s + acceptInvoice);
    QCOMPARE(memoText(page->messages), QString());
    // The list is fetched again: the row shows the integrator's new state.
    QCOMPARE(grid->displayText(shownRowOf(grid, u"UID"_s, acceptUid), u"STATUS"_s), u"Kabul edildi"_s);
    // One row in gelen_uid marks the invoice as answered.
    QCOMPARE(count(u"SELECT COUNT(*) FROM gelen_uid WHERE GELEN_UID = :u"_s, {{u":u"_s, acceptUid}}), 1);
    // In the firm's archive, by its issue date, with its line in the manifest.
    const QDir archive(DataModule1::instance().settings.archive.folder);
    QFile manifest(archive.filePath(u"SHA256SUMS"_s));
    QVERIFY(manifest.open(QIODevice::ReadOnly));
    // A line of a SHA-256 sums file: 64 hex digits, two spaces, then a path made of year, month,
    // gelen and the UID with the extension .xml.
    const QRegularExpression line(u"^[0-9a-f]{64}  (\\d{4}/\\d{2}/gelen/%1\\.xml)$"_s.arg(acceptUid),
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch listed = line.match(QString::fromUtf8(manifest.readAll()));
    QVERIFY(listed.hasMatch());
    QFile archived(archive.filePath(listed.captured(1)));
    QVERIFY(archived.open(QIODevice::ReadOnly));
    // The archived file must equal the sandbox's XML byte for byte.
    QCOMPARE(archived.readAll(), m_sandbox.document(acceptUid).value(u"xml"_s).toString().toUtf8());
    QCOMPARE(m_sandbox.document(acceptUid).value(u"answer"_s).toString(), u"accepted"_s);

    // A second "KABUL ET" is refused without asking the integrator.
    m_sandbox.clearCalls();
    m_hook->answer(true);
    clickRowButton(grid, shownRowOf(grid, u"UID"_s, acceptUid), u"cxGrid3DBTableView1Btn"_s,
                   GelenFaturalarPage::KabulEt);
    // Two dialogs: the question again, then the refusal.
    QTRY_VERIFY_WITH_TIMEOUT(!page->busy() && m_hook->shown.size() == 2, 20000);
    QCOMPARE(m_hook->last().text, u"Fatura Daha Önceden İşlenmiştir.\n\n"_s + acceptInvoice);
    m_hook->shown.clear();
    QVERIFY(m_sandbox.calls(u"AcceptInvoice"_s).isEmpty());

    // "RED": asked, the reason "iptal" as offered; the service's answer as a memo line.
    const QString rejectInvoice = invoiceOf(shownRowOf(grid, u"UID"_s, rejectUid));
    // Two replies are set in order: yes for the question, then "iptal" for the text the page asks
    // for.
    m_hook->answer(true);
    m_hook->answer(u"iptal"_s);
    clickRowButton(grid, shownRowOf(grid, u"UID"_s, rejectUid), u"cxGrid3DBTableView1Btn"_s,
                   GelenFaturalarPage::Red);
    QTRY_VERIFY_WITH_TIMEOUT(!page->busy() && m_hook->shown.size() == 2, 20000);
    // The second dialog is the one asking for the reason.
    QCOMPARE(m_hook->shown.at(1).kind, u"text"_s);
    m_hook->shown.clear();
    QCOMPARE(memoText(page->messages), rejectInvoice + u": Fatura reddedildi"_s);
    QCOMPARE(page->statusLabel->text(), u"Reddedildi: "_s + rejectInvoice);
    QCOMPARE(grid->displayText(shownRowOf(grid, u"UID"_s, rejectUid), u"STATUS"_s), u"Reddedildi"_s);
    QCOMPARE(m_sandbox.document(rejectUid).value(u"answer"_s).toString(), u"rejected"_s);
    // A rejection leaves no row in gelen_uid.
    QCOMPARE(count(u"SELECT COUNT(*) FROM gelen_uid WHERE GELEN_UID = :u"_s, {{u":u"_s, rejectUid}}), 0);
    screenshot(m_window, u"14-incoming-answered"_s);
}

void TestEndToEnd::exportLists()
{
    const QString folder = m_dir.filePath(u"excel"_s);
    QDir().mkpath(folder);
    struct Case {
        QString tab;
        QString button;
        QString file;
        int rows;
    };
    // The incoming list comes first with its 4 rows, then the sent list with its 2. The row count
    // also tells the two passes apart below.
    for (const Case &c : {Case{u" Gelen Faturalar   "_s, u"excelButton"_s, u"GelenFaturalar.xlsx"_s, 4},
                          Case{u"Gönderilen Faturalar"_s, u"excelButton"_s, u"GidenFaturalar.xlsx"_s, 2}}) {
        showPage(c.tab);
        QWidget *page = m_window->findChild<QTabWidget *>(u"pages"_s)->currentWidget();
        auto *excel = page->findChild<QPushButton *>(c.button);
        QVERIFY(excel);
        // The caption is compared as the program shows it.
        QCOMPARE(caption(excel), u"Excel' Gönder"_s);
        QTest::mouseClick(excel, Qt::LeftButton);
        ExportDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = shownTopLevel<ExportDialog>(u"ExportDialog"_s)));
        checkFits(dialog, u"Dışarı Aktar"_s);
        QCOMPARE(dialog->windowTitle(), u"Dışarı Aktar"_s);
        QCOMPARE(dialog->findChild<QLabel *>(u"messageLabel"_s)->text(), u"Liste Excel'e Gönderilecek"_s);
        auto *open = dialog->findChild<QCheckBox *>(u"openAfterSave"_s);
        QVERIFY(open->isChecked());
        // The box offers the folder of the previous export.
        auto *folderEdit = dialog->findChild<QLineEdit *>(u"folderEdit"_s);
        // The folder is typed in the first pass. The second pass checks that it is offered again,
        // in native form.
        if (c.rows == 4)
            QTest::keyClicks(folderEdit, folder);
        else
            QCOMPARE(folderEdit->text(), QDir::toNativeSeparators(folder));
        if (c.rows == 4)
            screenshot(dialog, u"15-export"_s);
        // Cleared, so the check below sees only this export.
        m_desktop->opened.clear();
        QTest::mouseClick(dialog->findChild<QPushButton *>(u"okButton"_s), Qt::LeftButton);
        const QString path = QDir(folder).filePath(c.file);
        // The workbook is written after the click, hence the polling.
        QTRY_VERIFY(QFileInfo::exists(path));
        // "Kayıttan sonra aç" hands the workbook to the spreadsheet program.
        QCOMPARE(m_desktop->opened, QStringList{path});
        QVERIFY2(m_hook->shown.isEmpty(), qPrintable(dialogTexts(*m_hook).join(u" | "_s)));
        QTest::mouseClick(dialog->findChild<QPushButton *>(u"exitButton"_s), Qt::LeftButton);
        QTRY_VERIFY(!shownTopLevel<ExportDialog>(u"ExportDialog"_s));

        const auto sheet = test::XlsxSheet::read(path);
        QVERIFY2(sheet, sheet ? "" : qPrintable(sheet.error().fullText()));
        QCOMPARE(sheet->rowTexts(0, 12),
                 (QStringList{u"Fiş No"_s, u"Fiş Tarihi"_s, u"Hesap Kodu"_s, u"Evrak No"_s, u"Evrak Tarihi"_s,
                              u"Açıklama"_s, u"Borç"_s, u"Alacak"_s, u"Miktar"_s, u"Belge Türü"_s, u"Döviz"_s,
                              u"Kur"_s}));
        // A header row plus three rows per invoice: 4 incoming invoices give 13 rows.
        QCOMPARE(sheet->rowCount, 1 + 3 * c.rows);
        for (int r = 1; r <= 3 * c.rows; ++r) {
            // Column 1 holds a date and column 9, the document kind, holds F in every row.
            QVERIFY(sheet->date(r, 1).isValid());
            QCOMPARE(sheet->text(r, 9), u"F"_s);
        }
        // Net plus tax is the total, on the debit side for incoming and the credit side for sent ones.
        const int debit = 6, credit = 7;
        const bool incoming = c.rows == 4;
        // The first invoice's net and tax rows are added, then compared with its third row on the
        // other side, in whole cents. Example: 100,00 + 20,00 must match 120,00, giving 12000 on
        // both sides.
        QCOMPARE(qRound64((sheet->number(1, incoming ? debit : credit) +
                           sheet->number(2, incoming ? debit : credit)) *
                          100),
                 qRound64(sheet->number(3, incoming ? credit : debit) * 100));
    }
}

void TestEndToEnd::checkBuyer()
{
    showPage(u"Sorgu Ekranı"_s);
    auto *page = m_window->findChild<SorguPage *>(u"SorguPage"_s);
    auto *number = page->findChild<QLineEdit *>(u"taxIdEdit"_s);
    auto *sorgula = page->findChild<QPushButton *>(u"queryButton"_s);
    auto *verdict = page->findChild<QLabel *>(u"verdictLabel"_s);
    QCOMPARE(number->text(), QString());
    const demo::Buyer *registered = nullptr;
    const demo::Buyer *unregistered = nullptr;
    // Picks the first registered buyer that is not a person, and the first unregistered buyer,
    // from the demo list.
    for (const demo::Buyer &b : demo::buyers()) {
        if (b.registered && !b.isPerson() && !registered)
            registered = &b;
        if (!b.registered && !unregistered)
            unregistered = &b;
    }
    QVERIFY(registered && unregistered);

    // The spaces around the number must not stop the query.
    QTest::keyClicks(number, u"  "_s + registered->identifier() + u" "_s);
    QTest::mouseClick(sorgula, Qt::LeftButton);
    // The verdict is polled for because the query runs asynchronously.
    QTRY_VERIFY_WITH_TIMEOUT(!verdict->text().isEmpty(), 20000);
    QVERIFY2(m_hook->shown.isEmpty(), qPrintable(dialogTexts(*m_hook).join(u" | "_s)));
    QCOMPARE(verdict->text(), u"E-Fatura Müşteri"_s);
    QVERIFY(page->findChild<QLabel *>(u"verdictImage"_s)->isVisible());
    QCOMPARE(page->findChild<QLabel *>(u"typeLabel"_s)->text(), registered->userType);
    QCOMPARE(page->findChild<QLabel *>(u"aliasLabel"_s)->text(), registered->alias);
    QCOMPARE(page->findChild<QLabel *>(u"nameLabel"_s)->text(), registered->name);
    screenshot(m_window, u"16-buyer-check"_s);

    number->clear();
    QTest::keyClicks(number, unregistered->identifier());
    // Return starts the query as the button does.
    QTest::keyClick(number, Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(verdict->text() == u"E-Arşiv Müşteri"_s, 20000);
    QVERIFY(!page->findChild<QLabel *>(u"verdictImage"_s)->isVisible());
    QVERIFY2(m_hook->shown.isEmpty(), qPrintable(dialogTexts(*m_hook).join(u" | "_s)));

    // What cannot be a number is not sent, and no verdict stands for it.
    m_sandbox.clearCalls();
    // The first nine characters plus a tenth digit raised by one modulo 10, so 9 becomes 0. The
    // result differs from a valid number only in its last digit.
    const QString badVkn = registered->identifier().left(9) +
                           QString::number((registered->identifier().at(9).digitValue() + 1) % 10);
    for (const QString &typed : {u"abc"_s, u"12345"_s, badVkn}) {
        number->clear();
        QTest::keyClicks(number, typed);
        // Each input must be refused at once with one UYARI warning that quotes what was typed.
        pressF5(number);
        QCOMPARE(m_hook->shown.size(), 1);
        QCOMPARE(m_hook->last().caption, u"UYARI"_s);
        QVERIFY2(m_hook->last().text.contains(typed), qPrintable(m_hook->last().text));
        m_hook->shown.clear();
        QCOMPARE(verdict->text(), QString());
        QVERIFY(!page->findChild<QLabel *>(u"verdictImage"_s)->isVisible());
    }
    // None of the three inputs reached the integrator.
    QVERIFY(m_sandbox.calls(u"CheckCustomerTaxIdbyDate"_s).isEmpty());

    // An answer whose result is Error is an error, not "E-Arşiv Müşteri".
    QVERIFY(m_sandbox.injectFault(u"CheckCustomerTaxIdbyDate"_s, TestSandbox::Fault::ErrorResult, 1, 0,
                                  u"Sorgu servisi geçici olarak kullanılamıyor"_s, 9001));
    number->clear();
    QTest::keyClicks(number, registered->identifier());
    QTest::mouseClick(sorgula, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!m_hook->shown.isEmpty(), 20000);
    QCOMPARE(m_hook->last().caption, u"Hata"_s);
    QCOMPARE(m_hook->last().text,
             u"Sorgu yapılamadı. Entegratörün yanıtı: Sorgu servisi geçici olarak kullanılamıyor"_s);
    m_hook->shown.clear();
    // After the error, neither a verdict nor a name stays on the page.
    QCOMPARE(verdict->text(), QString());
    QCOMPARE(page->findChild<QLabel *>(u"nameLabel"_s)->text(), QString());
    // Removed, so the sandbox answers normally again in the steps after this one.
    m_sandbox.clearFaults();
}

void TestEndToEnd::saveParameters()
{
    // Esc puts the working window away and brings the commands back.
    QTest::keyClick(m_window, Qt::Key_Escape);
    // The command buttons come back once the working window is put away.
    auto *commands = m_main->findChild<QStackedWidget *>(u"commandPages"_s);
    QTRY_VERIFY(commands->isVisible());
    auto *parametreler = commands->findChild<QPushButton *>(u"parametersButton"_s);
    QCOMPARE(caption(parametreler), u"Parametreler"_s);
    QTest::mouseClick(parametreler, Qt::LeftButton);
    Parametrelerfrm *window = nullptr;
    QTRY_VERIFY((window = shownTopLevel<Parametrelerfrm>(u"Tparametrelerfrm"_s)));
    // The form opens on the firm's data from the demo.
    QCOMPARE(window->textEdit(u"E_FIRMA_ADI"_s)->text(), demo::firm().name);
    QCOMPARE(window->textEdit(u"E_KULLANICIKODU"_s)->text(), demo::firm().corporateCode);
    checkFits(window, u"Tparametrelerfrm"_s);
    screenshot(window, u"17-parameters"_s);
    // The mail account on its own page, tried with "Deneme Postası Gönder" before it is saved.
    window->pages->setCurrentIndex(2);
    QCOMPARE(window->pages->tabText(2), u"E-Posta Hesabı"_s);
    // The spin box shows the sink's port that initTestCase wrote into the database.
    QCOMPARE(window->smtpPort->value(), int(m_sandbox.smtpPort()));
    const QString account = window->textEdit(u"EPOSTA"_s)->text();
    QVERIFY(!account.isEmpty());
    screenshot(window, u"17-parameters-mail"_s);
    m_sandbox.clearSmtpMails();
    QCOMPARE(caption(window->denemeButton), u"Deneme Postası Gönder"_s);
    QTest::mouseClick(window->denemeButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!m_hook->shown.isEmpty(), 20000);
    // The test mail goes to the account's own address, and the result names it.
    QCOMPARE(dialogTexts(*m_hook),
             QStringList{u"Deneme postası gönderildi: %1\nGelen kutusunu kontrol ediniz."_s.arg(account)});
    m_hook->shown.clear();
    QCOMPARE(m_sandbox.smtpMails().size(), 1);
    QCOMPARE(m_sandbox.smtpMails().first().toObject().value(u"rcptTo"_s).toArray().first().toString(),
             account);
    // The port as typed, not yet saved, is the one tried: nobody listens there.
    window->smtpPort->setValue(1);
    QTest::mouseClick(window->denemeButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!m_hook->shown.isEmpty(), 20000);
    QCOMPARE(m_hook->last().caption, u"Hata"_s);
    QVERIFY2(
        m_hook->last().text.startsWith(u"Deneme postası gönderilemedi.\n\nPosta sunucusuna bağlanılamadı"_s),
        qPrintable(m_hook->last().text));
    m_hook->shown.clear();
    // The sink's port is put back before saving, so later mail still reaches the sink.
    window->smtpPort->setValue(m_sandbox.smtpPort());
    window->pages->setCurrentIndex(0);
    QLineEdit *web = window->textEdit(u"E_FIRMAWEB"_s);
    web->clear();
    // A non-ASCII address checks that the text survives the round trip through the database.
    web->insert(u"www.örnekfilo.com.tr"_s);
    QTest::mouseClick(window->kaydetButton, Qt::LeftButton);
    QTRY_VERIFY(!m_hook->shown.isEmpty());
    QCOMPARE(dialogTexts(*m_hook), QStringList{u"Kayıt Tamamlandı"_s});
    m_hook->shown.clear();
    // The new address is stored, and the firm name is left as it was.
    QCOMPARE(row(u"SELECT E_FIRMAWEB, E_FIRMA_ADI FROM parametreler"_s, {}).value(u"E_FIRMAWEB"_s).toString(),
             u"www.örnekfilo.com.tr"_s);
    QCOMPARE(row(u"SELECT E_FIRMA_ADI FROM parametreler"_s, {}).value(u"E_FIRMA_ADI"_s).toString(),
             demo::firm().name);
    // The program's cached parameters are read again after saving.
    QCOMPARE(DataModule1::instance().sqlbilgiler.text(u"E_FIRMAWEB"_s), u"www.örnekfilo.com.tr"_s);
    QTest::mouseClick(window->cikisButton, Qt::LeftButton);
    QTRY_VERIFY(!shownTopLevel<Parametrelerfrm>(u"Tparametrelerfrm"_s));

    // "Fatura Gönder" brings the same working window back on its first page, its lists kept.
    QTest::mouseClick(commands->findChild<QPushButton *>(u"sendInvoicesButton"_s), Qt::LeftButton);
    QTRY_VERIFY(m_window->isVisible());
    QCOMPARE(m_main->findChild<Efaturafrm *>(u"Tefaturafrm"_s), m_window.data());
    QCOMPARE(m_window->findChild<QTabWidget *>(u"pages"_s)->currentIndex(), 0);
    // 55 rows: 60 − 4 sent − 1 deleted, the list kept from the earlier steps.
    QCOMPARE(m_window->findChild<DataGrid *>(u"queueGrid"_s)->shownRowCount(), 55);
}

void TestEndToEnd::smallScreen()
{
    // A 1024 × 768 screen: every page's buttons stay whole and apart. The main window starts maximised;
    // a resize of a maximised window can be undone by a late state change, so leave that state first.
    m_main->showNormal();
    m_main->resize(1024, 768);
    QTRY_COMPARE(m_main->size(), QSize(1024, 768));
    auto *tabs = m_window->findChild<QTabWidget *>(u"pages"_s);
    for (int i = 0; i < tabs->count(); ++i) {
        if (!tabs->isTabVisible(i))
            continue;
        // Hidden tabs are skipped above; each visible page is shown through its tab.
        showPage(tabs->tabText(i).remove(u'&'));
        QWidget *page = tabs->currentWidget();
        // Lets the layout settle before the page's size is read.
        QApplication::processEvents();
        QTRY_VERIFY(page->isVisible() && page->width() < 1024);
        // What a long run shows (progress, cancel) must not widen the page: the working window is clamped
        // to its minimum width and would stay wider than the screen after the run.
        QList<QWidget *> whileBusy;
        // Collects the progress bar and the cancel button where they exist and are hidden, and
        // shows them for the width check.
        for (const QString &name : {u"progressBar"_s, u"cancelButton"_s})
            if (QWidget *w = page->findChild<QWidget *>(name); w && !w->isVisibleTo(page))
                whileBusy.append(w);
        for (QWidget *w : std::as_const(whileBusy))
            w->show();
        // The busy page must stay at least 30 px narrower than the 1024 px screen.
        QVERIFY2(page->minimumSizeHint().width() < 1024 - 30,
                 qPrintable(u"busy page %1 needs %2 px"_s.arg(i).arg(page->minimumSizeHint().width())));
        if (!whileBusy.isEmpty())
            screenshot(m_main, u"18-small-screen-busy-%1"_s.arg(i));
        // Hidden again, so the button checks below see the page as it is when idle.
        for (QWidget *w : std::as_const(whileBusy))
            w->hide();
        QList<QPushButton *> buttons;
        // Only the buttons visible on the page count; hidden ones have no place to keep.
        for (QPushButton *b : page->findChildren<QPushButton *>())
            if (b->isVisibleTo(page))
                buttons.append(b);
        QVERIFY(!buttons.isEmpty());
        for (QPushButton *b : std::as_const(buttons)) {
            const QRect r(b->mapTo(page, QPoint(0, 0)), b->size());
            QVERIFY2(page->rect().contains(r), qPrintable(u"\"%1\" is cut off"_s.arg(b->text())));
            // The text is measured in the button's own font and must be narrower than the button.
            QVERIFY2(b->fontMetrics().horizontalAdvance(b->text()) < b->width(),
                     qPrintable(u"\"%1\" does not fit its button"_s.arg(b->text())));
            // Every pair of visible buttons is compared, in both directions, for overlap.
            for (QPushButton *other : std::as_const(buttons))
                if (other != b)
                    QVERIFY2(!r.intersects(QRect(other->mapTo(page, QPoint(0, 0)), other->size())),
                             qPrintable(u"\"%1\" overlaps \"%2\""_s.arg(b->text(), other->text())));
        }
        screenshot(m_main, u"18-small-screen-%1"_s.arg(i));
    }
}

// Offscreen, the screen is 1024 × 768 (or EFATURA_TEST_SCREEN=WxH), with frames around the windows as a
// desktop draws them; under Xvfb the X screen's size counts.
int main(int argc, char *argv[])
{
    // The screen file must outlive the application, since Qt reads it when QApplication is
    // created. It is removed when main returns.
    QTemporaryFile screenConfig(QDir::temp().filePath(u"efatura-screen-XXXXXX.json"_s));
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // Applies when no platform is set or offscreen is asked for without a config file. An empty
    // setting therefore also ends up offscreen.
    if ((platform.isEmpty() || platform.startsWith("offscreen")) && !platform.contains("configfile")) {
        // "1280x800" gives a width of 1280 and a height of 800.
        const QStringList size = qEnvironmentVariable("EFATURA_TEST_SCREEN", u"1024x768"_s).split(u'x');
        const QJsonObject screen{{u"name"_s, u"ekran"_s},
                                 {u"x"_s, 0},
                                 {u"y"_s, 0},
                                 {u"width"_s, size.value(0).toInt()},
                                 {u"height"_s, size.value(1).toInt()},
                                 {u"logicalDpi"_s, 96},
                                 {u"logicalBaseDpi"_s, 96},
                                 {u"dpr"_s, 1}};
        // The frame margins make frameGeometry larger than the window, as on a desktop, which
        // checkFits relies on.
        const QJsonObject config{{u"windowFrameMargins"_s, true}, {u"screens"_s, QJsonArray{screen}}};
        // If the file cannot be opened, the platform setting is left alone.
        if (screenConfig.open()) {
            screenConfig.write(QJsonDocument(config).toJson());
            screenConfig.flush();
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + screenConfig.fileName().toLocal8Bit());
        }
    }
    // Qt WebEngine needs shared OpenGL contexts, set before the QApplication is created.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // Fixes the DPI at 96, so the sizes checked stay the same on every machine.
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestEndToEnd test;
    // Sets the source path QtTest uses to find test data.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_endtoend.moc"
