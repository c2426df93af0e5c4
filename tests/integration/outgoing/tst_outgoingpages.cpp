// The pages "Gönderilecek Faturalar" and "Sorgu Ekranı" against the real database and the sandbox.
#include "OutgoingFixture.h"
#include "TestAwait.h"
#include "common/Clock.h"
#include "common/Paths.h"
#include "common/TaxIds.h"
#include "common/TurkishFormat.h"
#include "einvoice/Efaturafrm.h"
#include "einvoice/GidecekFaturalarPage.h"
#include "einvoice/SorguPage.h"
#include "widgets/DataGrid.h"
#include "widgets/Dialogs.h"
#include "workflows/SendClaim.h"

#include <QDateEdit>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using namespace efatura::gui;
using namespace efatura::test;

namespace {

// Runs a page operation to its end, the event loop turning meanwhile.
void finish(QCoro::Task<> &&task)
{
    // The flag records whether the task finished without ever suspending; in that case `quit()`
    // has already run before `exec()`, and since `QEventLoop::exec()` ignores an earlier `quit()`,
    // entering the loop would block forever.
    bool done = false;
    QEventLoop loop;
    auto runner = [&]() -> QCoro::Task<> {
        co_await std::move(task);
        done = true;
        loop.quit();
    };
    // The wrapper coroutine is held in a named local for the whole wait, so it lives until it has
    // set `done` and stopped the loop.
    QCoro::Task<> running = runner();
    if (!done)
        loop.exec();
}

bool isReturn(const MemTable &t, int row)
{
    // Upper-casing in the Turkish locale turns a lowercase "iade" into "İADE" with the dotted
    // capital, while an ASCII "IADE" is matched too. Either spelling marks the row as a return.
    const QString kind = QLocale(QLocale::Turkish).toUpper(t.text(row, u"FATURA_TURU"_s));
    return kind.contains(u"İADE"_s) || kind.contains(u"IADE"_s);
}

// The sum the grid shows: a return counts against the others.
double sumOf(const MemTable &t, const QString &field)
{
    // For example, a sale of 100 and a return of 30 give 100 − 30 = 70. This matches the footer
    // the grid is expected to show.
    double s = 0;
    for (int r = 0; r < t.rowCount(); ++r)
        s += (isReturn(t, r) ? -1 : 1) * t.real(r, field);
    return s;
}

// With EFATURA_SCREENSHOTS=DIR, the window as it stands, for a look by eye.
void shoot(QWidget *w, const QString &name)
{
    // Nothing is saved when the variable is unset or the folder cannot be created, so normal runs
    // write no files.
    const QString folder = qEnvironmentVariable("EFATURA_SCREENSHOTS");
    if (!folder.isEmpty() && QDir().mkpath(folder))
        w->grab().save(QDir(folder).filePath(name));
}

// Counts the rows whose `SECIM` text is exactly "True"; the comparison's bool adds 0 or 1 per row.
int ticked(const MemTable &t)
{
    int n = 0;
    for (int r = 0; r < t.rowCount(); ++r)
        n += t.text(r, u"SECIM"_s) == u"True"_s;
    return n;
}

} // namespace

// Drives the outgoing-invoice page and the buyer-query page of a real `Efaturafrm` window. A
// shared fixture supplies the database and sandbox, and each test gets a freshly reset fixture and
// a new window.
class TestOutgoingPages : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listingFillsGridAndSums();
    void listingWithoutTicketKeepsRows();
    void selectAllFollowsFilter();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void sendTickedAndRelist();
    void sendHiddenTickedAsks();
    void sendCancel();
    void sendOutcomesInTheMemo();
    void checkMarksFailingRows();
    void layoutSavedByRowNumberHeader();

    void buyerCheckOutcomes_data();
    void buyerCheckOutcomes();
    void enteringSorguClearsBoxAndVerdict();

private:
    // Every outgoing-page test reaches the page through the current window, so it follows the
    // window that `init` or a test recreates.
    GidecekFaturalarPage *page() const { return m_window->gidecekFaturalar; }

    // One fixture serves the whole test case; `init` resets it before each test.
    OutgoingFixture m_fx{u"outgoingpages"_s};
    // Recreated in `init` and released in `cleanup`, so no grid, filter or tick state leaks
    // between tests.
    std::unique_ptr<Efaturafrm> m_window;
};

// When the fixture cannot start, the test case is skipped if no test database is available at all,
// and fails otherwise, with the reason the fixture gave.
void TestOutgoingPages::initTestCase()
{
    QString why;
    if (!m_fx.start(&why)) {
        if (!TestDatabase::available())
            QSKIP(qPrintable(why));
        QFAIL(qPrintable(why));
    }
}

// Resets the fixture's data, points the program folder into the fixture directory so layout files
// land there, and builds a window preset to the fixture's base date. The window must be shown and
// exposed because later checks use `isVisible`, button rectangles and header clicks, which need
// real geometry.
void TestOutgoingPages::init()
{
    QVERIFY(m_fx.reset());
    DataModule1::instance().inianayol = programFolder(m_fx.dir.filePath(u"program"_s));
    m_window = std::make_unique<Efaturafrm>();
    m_window->presetForFirstOpening(OutgoingFixture::baseDate());
    page()->fromDate->setDate(OutgoingFixture::baseDate().addDays(-10));
    m_window->resize(1200, 700);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

// The window goes before the next `init`, and the clock is handed back from any fixed source a
// test set.
void TestOutgoingPages::cleanup()
{
    m_window.reset();
    Clock::setSource({});
}

// The fixture yields 24 queued invoices. Listing them must raise no dialog, fill the grid, compute
// footers with returns subtracted, re-enable the list button and hide the progress bar.
void TestOutgoingPages::listingFillsGridAndSums()
{
    Dialogs::Hook hook;
    finish(page()->listInvoices());
    QVERIFY(hook.shown.isEmpty());
    QCOMPARE(page()->hafizaliste.rowCount(), 24);
    QCOMPARE(page()->queueGrid->shownRowCount(), 24);
    bool anyReturn = false;
    for (int r = 0; r < page()->hafizaliste.rowCount(); ++r)
        anyReturn = anyReturn || isReturn(page()->hafizaliste, r);
    // Without a return row the sign handling in the sums would go untested.
    QVERIFY(anyReturn); // the list has a return, whose amounts the sums subtract
    QCOMPARE(page()->queueGrid->footerText(u"GENELTOPLAM"_s),
             formatAmount(sumOf(page()->hafizaliste, u"GENELTOPLAM"_s)));
    QCOMPARE(page()->queueGrid->footerText(u"KDV"_s), formatAmount(sumOf(page()->hafizaliste, u"KDV"_s)));
    QVERIFY(page()->listButton->isEnabled());
    QVERIFY(!page()->progressBar->isVisible());
    // The hidden column and the row number as the grid shows them.
    QVERIFY(!page()->queueGrid->isColumnVisible(u"cxGrid1DBTableView1MUSTERI_NO"_s));
    // The row-number column counts from 1, so the 24th row (index 23) shows "24".
    QCOMPARE(page()->queueGrid->displayText(23, u"cxGrid1DBTableView1SIRANO"_s), u"24"_s);
    QCOMPARE(page()->queueGrid->displayText(0, u"cxGrid1DBTableView1TARIH"_s),
             page()->hafizaliste.date(0, u"TARIH"_s).toString(u"dd.MM.yyyy"_s));
}

// A wrong password is written and reloaded so the second listing cannot get a ticket. The expected
// single box says so, and the 24 rows from the first listing stay in place.
void TestOutgoingPages::listingWithoutTicketKeepsRows()
{
    finish(page()->listInvoices());
    QVERIFY(TestDatabase::exec(u"UPDATE parametreler SET E_PAROLA='yanlış'"_s).ok());
    // Reloading is needed for the changed `parametreler` row to take effect in the running
    // program.
    QVERIFY(DataModule1::instance().reloadParameters().ok());
    Dialogs::Hook hook;
    finish(page()->listInvoices());
    QCOMPARE(hook.shown.size(), 1);
    QCOMPARE(hook.last().text, u"Entegratör Firmadan Onay Alınamadı"_s);
    QCOMPARE(page()->hafizaliste.rowCount(), 24);
}

// Select-all ticks only the rows the filter shows, while clear-all unticks every row, hidden or
// not.
void TestOutgoingPages::selectAllFollowsFilter()
{
    page()->selectAll(); // an empty list: nothing happens
    finish(page()->listInvoices());
    page()->queueGrid->setColumnFilter(u"FATURA_TIPI"_s, u"e-Fatura"_s);
    const int shown = page()->queueGrid->shownRowCount();
    // The filter must hide some rows but not all of them, or the test could not tell "shown" from
    // "all".
    QVERIFY(shown > 0 && shown < 24);
    QTest::mouseClick(page()->selectAllButton, Qt::LeftButton);
    QCOMPARE(ticked(page()->hafizaliste), shown);
    for (int r : page()->queueGrid->shownRows())
        QCOMPARE(page()->hafizaliste.text(r, u"SECIM"_s), u"True"_s);
    // Clearing reaches every row, hidden ones too.
    page()->queueGrid->clearFilters();
    // Row 0 is ticked with no filter active, then an e-Arşiv filter is applied. The clear that
    // follows must reach rows outside the filter too.
    page()->hafizaliste.set(0, u"SECIM"_s, u"True"_s);
    page()->queueGrid->setColumnFilter(u"FATURA_TIPI"_s, u"e-Arşiv"_s);
    QTest::mouseClick(page()->unselectAllButton, Qt::LeftButton);
    QCOMPARE(ticked(page()->hafizaliste), 0);
    // An unticked row holds the literal text "False", not an empty value.
    QCOMPARE(page()->hafizaliste.text(1, u"SECIM"_s), u"False"_s);
}

// One run answers the confirmation with yes and the other with no.
void TestOutgoingPages::deleteAsksFirst_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("Evet") << true;
    QTest::newRow("Hayır") << false;
}

// Presses the delete button of row 3 and checks the question's wording and what each answer
// changes. A yes removes the row from the list, its `e_fatura` record and its share of the footer,
// but leaves its `fatura_ust` record in place. For example, with a footer of 1000 and an amount of
// 150, the footer after yes is 850.
void TestOutgoingPages::deleteAsksFirst()
{
    QFETCH(bool, yes);
    finish(page()->listInvoices());
    const QString eId = page()->hafizaliste.text(3, u"E_ID"_s);
    const double before = page()->queueGrid->footerSum(u"GENELTOPLAM"_s);
    const double amount = page()->hafizaliste.real(3, u"GENELTOPLAM"_s);
    const QString belgeno = page()->hafizaliste.text(3, u"BELGENO"_s);
    const QString musteri = page()->hafizaliste.text(3, u"MUSTERI_ADI"_s).simplified();
    Dialogs::Hook hook;
    hook.answer(yes);
    // The row's "SİL" button, pressed with the mouse.
    const int shownRow = page()->queueGrid->shownRows().indexOf(3);
    QTableView *view = page()->queueGrid->view();
    // The row is scrolled into view first, so its button has an on-screen rectangle to click.
    view->scrollTo(page()->queueGrid->proxy()->index(shownRow, 19));
    const QRect button = page()->queueGrid->buttonRect(shownRow, u"cxGrid1DBTableView1Column1"_s, 0);
    QVERIFY(button.isValid());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, button.center());
    QCOMPARE(hook.shown.size(), 1);
    QCOMPARE(hook.last().kind, u"question"_s);
    QCOMPARE(hook.last().caption, u"Uyarı"_s);
    QCOMPARE(hook.last().icon, MessageIcon::Question);
    // The customer name is compared after `simplified()`, so the message shows it with collapsed
    // whitespace.
    QCOMPARE(hook.last().text,
             u"Fatura Gönderilecek Faturalar Listesinden Silinecek Devam Etmek İstiyormusunuz?\n\n"_s +
                 u"%1 – %2 – %3 TL"_s.arg(belgeno, musteri, formatAmount(amount)));
    QCOMPARE(page()->hafizaliste.rowCount(), yes ? 23 : 24);
    QCOMPARE(scalar(u"select count(*) from e_fatura where E_ID=:e"_s, {{u":e"_s, eId}}).toInt(), yes ? 0 : 1);
    QCOMPARE(scalar(u"select count(*) from fatura_ust where E_ID=:e"_s, {{u":e"_s, eId}}).toInt(), 1);
    QCOMPARE(page()->queueGrid->footerSum(u"GENELTOPLAM"_s), yes ? before - amount : before);
}

// Sends rows 0 and 5 after a yes. There are two boxes, the question naming both invoices and the
// final account. The list is then reloaded to 22 rows with no ticks, and both records reach
// `DURUM_KODU` 4.
void TestOutgoingPages::sendTickedAndRelist()
{
    finish(page()->listInvoices());
    const QStringList chosen{page()->hafizaliste.text(0, u"BELGENO"_s),
                             page()->hafizaliste.text(5, u"BELGENO"_s)};
    page()->queueGrid->setFieldValue({0, 5}, u"SECIM"_s, u"True"_s);
    Dialogs::Hook hook;
    // Asked first, naming both; the run ends with its account.
    hook.answer(true);
    finish(page()->sendInvoices());
    const QString account = u"2 gönderildi, 0 gönderilemedi, 0 sonucu bekleniyor."_s;
    QCOMPARE(hook.shown.size(), 2);
    QCOMPARE(hook.shown.first().kind, u"question"_s);
    for (const QString &n : chosen)
        QVERIFY2(hook.shown.first().text.contains(n), qPrintable(hook.shown.first().text));
    QCOMPARE(hook.last().text, account);
    // Clearing the recorded boxes here is what lets the next step expect exactly one.
    hook.shown.clear();
    QCOMPARE(page()->hafizaliste.rowCount(), 22);
    QCOMPARE(ticked(page()->hafizaliste), 0);
    QCOMPARE(page()->messages->toPlainText(), account);
    page()->messages->clear();
    QCOMPARE(m_fx.sandbox.received().size(), 2);
    for (const QString &n : chosen)
        QCOMPARE(scalar(u"select DURUM_KODU from e_fatura where BELGENO=:n"_s, {{u":n"_s, n}}).toString(),
                 u"4"_s);
    QVERIFY(page()->sendButton->isEnabled());

    // Nothing ticked: the message, and no relisting.
    finish(page()->sendInvoices());
    QCOMPARE(hook.shown.size(), 1);
    QCOMPARE(hook.last().text, u"Lütfen Seçim Yapınız"_s);

    // A refused invoice: its line in the memo, it stays in the list.
    const int first = 0;
    const QString late = page()->hafizaliste.text(first, u"BELGENO"_s);
    QVERIFY(TestDatabase::exec(
                u"INSERT INTO e_fatura (E_ID, BELGENO, TARIH, DURUM_KODU) VALUES ('S', 'S', :t, '4')"_s,
                {{u":t"_s, page()->hafizaliste.date(first, u"TARIH"_s).addDays(30)}})
                .ok());
    page()->queueGrid->setFieldValue(first, u"SECIM"_s, u"True"_s);
    hook.answer(true);
    finish(page()->sendInvoices());
    QCOMPARE(page()->messages->toPlainText(), u"Fatura No : "_s + late +
                                                  u" Gönderilmedi. Geçersiz Fatura Tarihi\n"_s +
                                                  u"0 gönderildi, 1 gönderilemedi, 0 sonucu bekleniyor."_s);
    QCOMPARE(page()->hafizaliste.rowCount(), 22);
}

// All 24 rows are ticked but only one is shown, so a first question asks about the hidden ticked
// rows. A no limits the run to the shown row, and a second question confirms sending it, giving
// three boxes with the account.
void TestOutgoingPages::sendHiddenTickedAsks()
{
    finish(page()->listInvoices());
    page()->selectAll();
    page()->queueGrid->setColumnFilter(u"BELGENO"_s, page()->hafizaliste.text(2, u"BELGENO"_s));
    QCOMPARE(page()->queueGrid->shownRowCount(), 1);
    Dialogs::Hook hook;
    // Answers are consumed in the order the questions appear.
    hook.answer(false); // only what is shown
    hook.answer(true);  // send it
    finish(page()->sendInvoices());
    QCOMPARE(hook.shown.size(), 3);
    QVERIFY(hook.shown.at(1).text.startsWith(u"Şu fatura entegratöre gönderilecek"_s));
    QCOMPARE(hook.shown.first().kind, u"question"_s);
    QVERIFY(hook.shown.first().text.contains(u"23 seçili fatura"_s));
    QCOMPARE(m_fx.sandbox.received().size(), 1);
    QCOMPARE(page()->hafizaliste.rowCount(), 23);
}

// Two rows end in neither success nor failure. The earliest invoice is claimed under another
// workstation's id, so listing shows it as awaiting a result and writes that id into the memo.
// Both send operations then answer 504, yet the sandbox has kept the document, so the memo reports
// the lost answer and then finding it in the integrator's sent list.
void TestOutgoingPages::sendOutcomesInTheMemo()
{
    // The first invoice is being sent by another workstation; the second's answer is lost behind a
    // gateway, though the integrator took it.
    const QString elsewhere = scalar(u"SELECT E_ID FROM e_fatura ORDER BY TARIH, SN LIMIT 1"_s).toString();
    const QString theirs = claim::newUuid(claim::serverNow(Database::Baglanti()).value());
    QCOMPARE(claim::take(elsewhere, theirs, Database::Baglanti()).value(), claim::Outcome::Claimed);
    finish(page()->listInvoices());
    MemTable &rows = page()->hafizaliste;
    QCOMPARE(rows.text(0, u"E_ID"_s), elsewhere);
    QCOMPARE(rows.text(0, u"DURUM"_s), u"Gönderim sonucu bekleniyor"_s);
    QVERIFY2(page()->messages->toPlainText().contains(theirs), qPrintable(page()->messages->toPlainText()));
    const QString lost = rows.text(1, u"BELGENO"_s);
    page()->queueGrid->setFieldValue(QList<int>{0, 1}, u"SECIM"_s, u"True"_s);
    for (const QString &op :
         {u"SendBase64StringInvoiceWithTemplateCode"_s, u"SendBase64StringEArchiveDataWithTemplateCode"_s})
        QVERIFY(m_fx.sandbox.injectFault(op, TestSandbox::Fault::Gateway, 0, 0, QString(), 504));

    Dialogs::Hook hook;
    hook.answer(true);
    page()->messages->clear();
    finish(page()->sendInvoices());
    // Faults are cleared right after the run so the relisting below talks to a normal sandbox.
    m_fx.sandbox.clearFaults();
    const QString memo = page()->messages->toPlainText();
    // Neither is a failure: no "H-002" box, only the question and the account; each has its own line.
    QCOMPARE(hook.shown.size(), 2);
    QVERIFY2(hook.last().text.contains(u"0 gönderilemedi"_s), qPrintable(hook.last().text));
    QVERIFY2(memo.contains(u"başka bir iş istasyonu tarafından gönderiliyor"_s), qPrintable(memo));
    QVERIFY2(memo.contains(u"Fatura No : "_s + lost + u" için entegratörden yanıt alınamadı"_s),
             qPrintable(memo));
    QVERIFY2(
        memo.contains(u"Fatura No : "_s + lost + u" entegratörün gönderilen faturalar listesinde bulundu"_s),
        qPrintable(memo));
    // The found invoice leaves the list (24 → 23) while the claimed one stays.
    QCOMPARE(rows.rowCount(), 23);
    shoot(m_window.get(), u"gidecek-faturalar-sonuclar.png"_s);

    // Once the other workstation's claim is old enough and its document not at the integrator, the
    // listing gives it back.
    QVERIFY(moveServerClock(sendtimes::MinReleaseUnfoundS + 5));
    finish(page()->listInvoices());
    QVERIFY(moveServerClock(0));
    QVERIFY2(page()->messages->toPlainText().contains(u"yeniden gönderilebilir"_s),
             qPrintable(page()->messages->toPlainText()));
    // The grid's status for the released row must agree with what the database now holds.
    QCOMPARE(rows.text(0, u"DURUM"_s),
             scalar(u"SELECT DURUM FROM e_fatura WHERE E_ID=:e"_s, {{u":e"_s, elsewhere}}).toString());
}

// The check validates ticked rows only, writing a verdict into `KONTROL` and a summary into the
// memo. It sends nothing, writes no file into "giden" and keeps the ticks and database status
// unchanged.
void TestOutgoingPages::checkMarksFailingRows()
{
    finish(page()->listInvoices());
    Dialogs::Hook hook;
    // With nothing ticked the check stops at the selection message.
    finish(page()->checkClick());
    QCOMPARE(hook.shown.size(), 1);
    QCOMPARE(hook.last().text, u"Lütfen Seçim Yapınız"_s);

    // One good invoice, one that breaks GİB's payment code rule, one whose data cannot make a document.
    const QString good = page()->hafizaliste.text(0, u"BELGENO"_s);
    const QString payment = page()->hafizaliste.text(1, u"BELGENO"_s);
    const QString exempt = page()->hafizaliste.text(2, u"BELGENO"_s);
    // A payment code of 'NAKIT' is what the expected GİB rule message below quotes back.
    QVERIFY(TestDatabase::exec(u"UPDATE fatura_ust SET E_ODEME_KODU='NAKIT' WHERE REFNO=:n"_s,
                               {{u":n"_s, payment}})
                .ok());
    QVERIFY(TestDatabase::exec(u"UPDATE fatura_alt SET KDV=0, KDVTUTARIYTL=0, ISTISNA_KODU='' WHERE REFNO=:n "
                               "AND KALEMSIRANO=1"_s,
                               {{u":n"_s, exempt}})
                .ok());
    page()->queueGrid->setFieldValue({0, 1, 2}, u"SECIM"_s, u"True"_s);
    // The file count taken before the check is compared afterwards to prove nothing was written.
    const qsizetype written = QDir(m_fx.dir.filePath(u"giden"_s)).entryList(QDir::Files).size();
    finish(page()->checkClick());
    QCOMPARE(hook.shown.size(), 1);
    QCOMPARE(page()->hafizaliste.text(0, u"KONTROL"_s), u"Uygun"_s);
    QVERIFY2(page()
                 ->hafizaliste.text(1, u"KONTROL"_s)
                 .startsWith(u"GİB kuralına uymuyor: Geçersiz cbc:PaymentMeansCode değeri : 'NAKIT'"_s),
             qPrintable(page()->hafizaliste.text(1, u"KONTROL"_s)));
    QVERIFY2(page()->hafizaliste.text(2, u"KONTROL"_s).contains(u"satır 1"_s) &&
                 page()->hafizaliste.text(2, u"KONTROL"_s).contains(u"istisna kodu (ISTISNA_KODU) boş"_s),
             qPrintable(page()->hafizaliste.text(2, u"KONTROL"_s)));
    QCOMPARE(page()->hafizaliste.text(3, u"KONTROL"_s), QString()); // not ticked, not checked
    // The grid shows the same verdict text the memory table holds.
    QCOMPARE(page()->queueGrid->displayText(1, u"KONTROL"_s), page()->hafizaliste.text(1, u"KONTROL"_s));
    const QString memo = page()->messages->toPlainText();
    QVERIFY2(memo.contains(u"Fatura No : "_s + payment + u" Kontrol: GİB kuralına uymuyor"_s),
             qPrintable(memo));
    QVERIFY2(memo.endsWith(u"Kontrol: 3 faturadan 1 uygun, 2 uygun değil."_s), qPrintable(memo));
    // Nothing was written, sent or changed: the rows stay ticked and in the queue.
    QCOMPARE(m_fx.sandbox.received().size(), 0);
    QVERIFY(callsOf(m_fx.sandbox, u"SendBase64String"_s).isEmpty());
    QCOMPARE(QDir(m_fx.dir.filePath(u"giden"_s)).entryList(QDir::Files).size(), written);
    QCOMPARE(ticked(page()->hafizaliste), 3);
    QVERIFY(page()->checkButton->isEnabled());
    QCOMPARE(scalar(u"select DURUM_KODU from e_fatura where BELGENO=:n"_s, {{u":n"_s, good}}).toString(),
             u"1"_s);
}

// Shortens the per-invoice send wait to 300 ms so a run over all 24 ticked rows is still in
// progress when Cancel is pressed.
void TestOutgoingPages::sendCancel()
{
    DataModule1::instance().settings.waits.sendMs = 300;
    finish(page()->listInvoices());
    page()->selectAll();
    Dialogs::Hook hook;
    hook.answer(true);
    bool done = false;
    // The lambda outlives its coroutine.
    auto send = [&]() -> QCoro::Task<> {
        co_await page()->sendInvoices();
        done = true;
    };
    // The send is started without being awaited. The `QTRY_` macros spin the event loop, which
    // drives it while the widgets are inspected.
    QCoro::Task<> running = send();
    // The window stays responsive: progress shows, Cancel can be pressed during the wait.
    QTRY_VERIFY(page()->progressBar->isVisible() && page()->progressBar->maximum() == 24);
    QVERIFY(page()->cancelButton->isVisible());
    QVERIFY(!page()->listButton->isEnabled());
    QTest::mouseClick(page()->cancelButton, Qt::LeftButton);
    // Up to 10 seconds are allowed for the run to stop after Cancel.
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    // At most one invoice may have gone out before the cancel took effect, and exactly that many
    // rows leave the list.
    QVERIFY(m_fx.sandbox.received().size() <= 1);
    QVERIFY(page()->messages->toPlainText().contains(u"durduruldu"_s));
    QCOMPARE(page()->hafizaliste.rowCount(), 24 - m_fx.sandbox.received().size());
    QVERIFY(!page()->progressBar->isVisible());
    QVERIFY(page()->sendButton->isEnabled());
}

// Clicking the row-number header saves the grid layout to `e_gidecekfaturalar.INI`, and a new
// window reads it back.
void TestOutgoingPages::layoutSavedByRowNumberHeader()
{
    const QString file = DataModule1::instance().programPath(u"e_gidecekfaturalar.INI"_s);
    page()->queueGrid->setColumnWidth(u"MUSTERI_ADI"_s, 301);
    QHeaderView *header = page()->queueGrid->view()->horizontalHeader();
    // The click lands in the middle of header section 0, ten pixels down.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(header->sectionSize(0) / 2, 10));
    QVERIFY(QFile::exists(file));
    // A new window restores it at creation.
    m_window = std::make_unique<Efaturafrm>();
    m_window->restoreGridLayouts(DataModule1::instance().inianayol);
    QCOMPARE(page()->queueGrid->columnWidth(u"MUSTERI_ADI"_s), 301);
}

// Each row gives a tax number, whether the verdict picture shows, the verdict text, and whether
// the alias, name and type labels are filled.
void TestOutgoingPages::buyerCheckOutcomes_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("picture");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<bool>("labels");
    const demo::Buyer *registered = nullptr;
    const demo::Buyer *later = nullptr;
    // The loop keeps the last matching buyer in each class. With the clock fixed at 2024-03-01 in
    // the test, a buyer registered after that date is not yet an e-invoice user, and is answered
    // as an archive customer with labels still filled.
    for (const demo::Buyer &b : demo::buyers()) {
        if (b.registered && b.registeredSince < QDate(2020, 1, 1))
            registered = &b;
        if (b.registered && b.registeredSince > QDate(2024, 3, 1))
            later = &b;
    }
    QTest::newRow("registered") << registered->identifier() << true << u"E-Fatura Müşteri"_s << true;
    QTest::newRow("registered only later") << later->identifier() << false << u"E-Arşiv Müşteri"_s << true;
    // A number with right check digits that nobody registered.
    QTest::newRow("unknown: empty answer")
        << vknWithCheckDigit(u"111111111"_s) << false << u"E-Arşiv Müşteri"_s << false;
}

// The number is typed with a space on each side. The request recorded by the sandbox must carry it
// without them, and no outcome may raise a dialog.
void TestOutgoingPages::buyerCheckOutcomes()
{
    QFETCH(QString, number);
    QFETCH(bool, picture);
    QFETCH(QString, verdict);
    QFETCH(bool, labels);
    Clock::setFixed(QDateTime(QDate(2024, 3, 1), QTime(10, 0)));
    SorguPage *sorgu = m_window->sorgu;
    m_window->pages->setCurrentWidget(sorgu);
    // Labels of an earlier check must not survive an empty answer.
    sorgu->typeLabel->setText(u"eski"_s);
    QTest::keyClicks(sorgu->taxIdEdit, u" "_s + number + u" "_s);
    Dialogs::Hook hook;
    finish(sorgu->queryBuyer());
    QVERIFY(hook.shown.isEmpty());
    QCOMPARE(sorgu->verdictImage->isVisible(), picture);
    QCOMPARE(sorgu->verdictLabel->text(), verdict);
    if (labels) {
        const demo::Buyer *b = buyerOf(number);
        QCOMPARE(sorgu->aliasLabel->text(), b->alias);
        QCOMPARE(sorgu->nameLabel->text(), b->name);
        QVERIFY(!sorgu->typeLabel->text().isEmpty() && sorgu->typeLabel->text() != u"eski"_s);
    } else {
        QCOMPARE(sorgu->typeLabel->text(), QString());
        QCOMPARE(sorgu->aliasLabel->text(), QString());
        QCOMPARE(sorgu->nameLabel->text(), QString());
    }
    const QJsonObject p = callsOf(m_fx.sandbox, u"CheckCustomerTaxIdbyDate"_s)
                              .last()
                              .toObject()
                              .value(u"parameters"_s)
                              .toObject();
    QCOMPARE(p.value(u"TaxIdOrPersonalId"_s).toString(), number);
}

// Re-entering the query page empties the tax-number box, focuses it and clears the verdict text
// and picture, but leaves the alias label alone. A failed ticket later shows one box and changes
// nothing on the page.
void TestOutgoingPages::enteringSorguClearsBoxAndVerdict()
{
    SorguPage *sorgu = m_window->sorgu;
    m_window->pages->setCurrentWidget(sorgu);
    sorgu->taxIdEdit->setText(u"123"_s);
    sorgu->verdictLabel->setText(u"E-Fatura Müşteri"_s);
    sorgu->verdictImage->show();
    sorgu->aliasLabel->setText(u"urn:mail:x"_s);
    // Switching away to the first page and back triggers the reset that entering the page
    // performs.
    m_window->pages->setCurrentIndex(0);
    m_window->pages->setCurrentWidget(sorgu);
    QCOMPARE(sorgu->taxIdEdit->text(), QString());
    QVERIFY(sorgu->taxIdEdit->hasFocus());
    QCOMPARE(sorgu->verdictLabel->text(), QString());
    QVERIFY(!sorgu->verdictImage->isVisible());
    QCOMPARE(sorgu->aliasLabel->text(), u"urn:mail:x"_s);

    // No ticket: the message, the page as it was.
    QVERIFY(TestDatabase::exec(u"UPDATE parametreler SET E_PAROLA='yanlış'"_s).ok());
    QVERIFY(DataModule1::instance().reloadParameters().ok());
    sorgu->taxIdEdit->setText(vknWithCheckDigit(u"123456789"_s));
    Dialogs::Hook hook;
    finish(sorgu->queryBuyer());
    QCOMPARE(hook.shown.size(), 1);
    QCOMPARE(hook.last().text, u"Entegratör Firmadan Onay Alınamadı"_s);
    QCOMPARE(sorgu->aliasLabel->text(), u"urn:mail:x"_s);
}

QTEST_MAIN(TestOutgoingPages)
#include "tst_outgoingpages.moc"
