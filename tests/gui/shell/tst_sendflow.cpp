// A send run from the main window against the demo data, the database and the sandbox: the question
// names what goes and no answer sends nothing, the run ends with its account and the rows it could not
// send keep their reason, and an exit during the run waits for the invoice under way.
#include "TestDatabase.h"
#include "TestPaths.h"
#include "TestSandbox.h"
#include "app/Anafrm.h"
#include "app/DayPanel.h"
#include "common/Clock.h"
#include "common/TurkishFormat.h"
#include "data/DataModule1.h"
#include "data/Database.h"
#include "demo/DemoData.h"
#include "einvoice/Efaturafrm.h"
#include "einvoice/GelenFaturalarPage.h"
#include "einvoice/GidecekFaturalarPage.h"
#include "settings/Parametrelerfrm.h"
#include "widgets/DataGrid.h"
#include "widgets/Dialogs.h"
#include "widgets/InvoiceText.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using namespace efatura::gui;
using efatura::test::TestDatabase;
using efatura::test::TestSandbox;

namespace {

// The three sandbox operations that count as a send. `sendCalls` sums the calls to all of them,
// and faults are injected on each one, so the tests hold whichever operation the page uses for an
// invoice.
const QStringList kSendOperations{u"SendBase64StringInvoice"_s, u"SendBase64StringInvoiceWithTemplateCode"_s,
                                  u"SendBase64StringEArchiveDataWithTemplateCode"_s};

// Binds `eId` to the `:e` placeholder and returns the first result row as field name to value. If
// the query fails or finds no row, the map is empty, so a later `value()` gives an invalid
// QVariant and the comparison fails instead of crashing.
QVariantMap row(const QString &sql, const QString &eId)
{
    QSqlQuery q(Database::Baglanti());
    q.prepare(sql);
    q.bindValue(u":e"_s, eId);
    QVariantMap out;
    if (!q.exec() || !q.next())
        return out;
    for (int i = 0; i < q.record().count(); ++i)
        out.insert(q.record().fieldName(i), q.value(i));
    return out;
}

} // namespace

// One database, one sandbox and the demo data serve the whole case. Each test gets a fresh main
// window from `init`, which `cleanup` destroys.
class TestSendFlow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void dayFiguresOpenTheirRows();
    void dayFitsSmallScreens_data();
    void dayFitsSmallScreens();
    void questionNamesWhatGoes();
    void accountAndFailedReasons();
    void exitWaitsForTheInvoiceUnderWay();

private:
    // The queue listed on the working window; returns the page.
    GidecekFaturalarPage *listQueue();
    // Ticks `n` rows of one kind; their E_IDs.
    QStringList tick(GidecekFaturalarPage *page, int n);
    // Counts the send calls the sandbox recorded since the last `clearCalls`, across all of
    // `kSendOperations`.
    int sendCalls();

    QTemporaryDir m_dir;
    // Created in `initTestCase` only after XDG_DATA_HOME has been redirected, not as a plain
    // member built with the object.
    std::unique_ptr<TestDatabase> m_db;
    TestSandbox m_sandbox;
    // Rebuilt for each test in `init`. `cleanup` destroys it only after the send page has gone
    // idle.
    std::unique_ptr<Anafrm> m_main;
};

void TestSendFlow::initTestCase()
{
    if (!TestDatabase::available())
        QSKIP("needs the database that scripts/test starts");
    // Points the user data directory into the temporary folder, so anything written there is
    // removed with `m_dir`.
    qputenv("XDG_DATA_HOME", m_dir.filePath(u"xdg"_s).toUtf8());
    m_db = std::make_unique<TestDatabase>(u"sendflow"_s);
    QVERIFY(m_db->create().ok());
    QVERIFY2(m_sandbox.start(), qPrintable(m_sandbox.errorString()));
    demo::Options options;
    // Twelve demo invoices are needed here. `questionNamesWhatGoes` needs at least 8 queued rows,
    // and the many-invoice question names five of them, so its "… ve N fatura daha" line appears.
    options.count = 12;
    options.outputFolder = m_dir.filePath(u"GidenMuhursuz"_s);
    options.xsltEfatura = options.xsltEarsiv = test::sourcePath(u"resources/ubl-tr/xslt/general.xslt"_s);
    const auto loaded = demo::load(Database::Baglanti(), options);
    QVERIFY2(loaded, loaded ? "" : qPrintable(loaded.error().fullText()));
    DataModule1 &dm = DataModule1::instance();
    dm.settings = m_sandbox.settings();
    dm.settings.database = m_db->settings();
    dm.settings.waits = {0, 0, 0, 0};
    dm.settings.paths.programFolder = m_dir.filePath(u"program"_s);
    dm.settings.archive.folder = m_dir.filePath(u"arsiv"_s);
    QDir().mkpath(dm.settings.paths.programFolder);
    // Runs after every setting above is assigned, so the reloaded parameters read these paths and
    // this database.
    QVERIFY(dm.reloadParameters().ok());
}

void TestSendFlow::init()
{
    m_main = std::make_unique<Anafrm>();
    m_main->resize(1024, 768);
    m_main->show();
}

void TestSendFlow::cleanup()
{
    m_sandbox.clearFaults();
    // Waits up to two minutes for a running send to finish before the window is destroyed. This
    // happens only if the working window was opened at all.
    if (m_main && m_main->efaturafrm())
        QTRY_VERIFY_WITH_TIMEOUT(!m_main->efaturafrm()->gidecekFaturalar->busy(), 120000);
    m_main.reset();
}

GidecekFaturalarPage *TestSendFlow::listQueue()
{
    m_main->openEfaturafrm();
    GidecekFaturalarPage *page = m_main->efaturafrm()->gidecekFaturalar;
    // The listing covers the last 30 days, which takes in the demo queue and the invoice backdated
    // by 10 days.
    page->fromDate->setDate(Clock::today().addDays(-30));
    page->toDate->setDate(Clock::today());
    page->kindCombo->setCurrentIndex(page->kindCombo->count() - 1);
    page->listButton->click();
    // QTRY_VERIFY expands to a bare return on failure, which cannot stand in a function returning
    // a pointer. The lambda gives it a void scope. On timeout the failure is recorded and the page
    // is still returned.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(!page->busy(), 60000); }();
    return page;
}

// Groups row indices by FATURA_TIPI and ticks the first `n` rows of the first group that has at
// least `n`, setting SECIM to "True". For example, with kinds A,B,A,A and n=2, rows 0 and 2 are
// ticked. If no kind has `n` rows, the list comes back empty, and the callers' size checks catch
// that.
QStringList TestSendFlow::tick(GidecekFaturalarPage *page, int n)
{
    QHash<QString, QList<int>> byKind;
    for (int r = 0; r < page->hafizaliste.rowCount(); ++r)
        byKind[page->hafizaliste.text(r, u"FATURA_TIPI"_s)].append(r);
    QStringList eids;
    // QHash iteration order is unspecified, so which kind gets picked is not fixed between runs.
    for (const QList<int> &rows : std::as_const(byKind)) {
        if (rows.size() < n)
            continue;
        for (int i = 0; i < n; ++i) {
            page->queueGrid->setFieldValue(rows.at(i), u"SECIM"_s, u"True"_s);
            eids.append(page->hafizaliste.text(rows.at(i), u"E_ID"_s));
        }
        break;
    }
    return eids;
}

int TestSendFlow::sendCalls()
{
    int n = 0;
    for (const QString &op : kSendOperations)
        n += int(m_sandbox.calls(op).size());
    return n;
}

void TestSendFlow::dayFiguresOpenTheirRows()
{
    Dialogs::Hook dialogs;
    // One queued invoice 10 days after its sale.
    QSqlQuery q(Database::Baglanti());
    // Takes the first queued invoice (DURUM_KODU '1') by BELGENO and moves its date 10 days back,
    // past the 7-day limit the status text names.
    QVERIFY(q.exec(u"SELECT E_ID FROM e_fatura WHERE DURUM_KODU = '1' ORDER BY BELGENO LIMIT 1"_s) &&
            q.next());
    const QString late = q.value(0).toString();
    QVERIFY(TestDatabase::exec(u"UPDATE e_fatura SET TARIH = :t WHERE E_ID = :e"_s,
                               {{u":t"_s, Clock::today().addDays(-10)}, {u":e"_s, late}})
                .ok());

    // The panel stands where the command page was empty, and fills in by itself once shown.
    DayPanel *panel = m_main->dayPanel;
    QVERIFY(panel->isVisible());
    QSignalSpy refreshed(panel, &DayPanel::refreshed);
    // No refresh is called here; the panel must start one by itself after being shown.
    QVERIFY(refreshed.wait(30000));
    QVERIFY2(panel->button(DayPanel::Target::LateQueue)->text().contains(u": 1 fatura"_s),
             qPrintable(panel->button(DayPanel::Target::LateQueue)->text()));
    // A copy, not the reference `figures()` returns, so later refreshes cannot change the counts
    // compared below.
    const day::DayFigures figures = panel->figures();
    QVERIFY(figures.queue && figures.incoming);

    // "7 günü geçen": the queue page listed, only the late invoice shown, its date in red.
    panel->button(DayPanel::Target::LateQueue)->click();
    Efaturafrm *window = m_main->efaturafrm();
    QVERIFY(window);
    GidecekFaturalarPage *queue = window->gidecekFaturalar;
    QCOMPARE(window->pages->currentWidget(), queue);
    // The late-queue click lists the page and then sets a choice. The check waits for both,
    // because the row counts are only final after that.
    QTRY_VERIFY_WITH_TIMEOUT(!queue->busy() && !queue->shownChoice().isEmpty(), 60000);
    // Every queued row is loaded, but the choice shows only one of them.
    QCOMPARE(queue->hafizaliste.rowCount(), figures.queue->count);
    QCOMPARE(queue->queueGrid->shownRowCount(), 1);
    const int lateRow = queue->queueGrid->shownRows().first();
    QCOMPARE(queue->hafizaliste.text(lateRow, u"E_ID"_s), late);
    // Row 0 of the view's model is the single shown row. The column comes from the grid model's
    // mapping of TARIH.
    const QModelIndex date =
        queue->queueGrid->view()->model()->index(0, queue->queueGrid->model()->columnOfField(u"TARIH"_s));
    QCOMPARE(date.data(Qt::ForegroundRole).value<QColor>(), QColor(0xb0, 0x00, 0x20));
    QVERIFY(queue->statusLabel->text().contains(u"1 fatura satıştan 7 günü geçmiş"_s));
    // "Tümünü Göster" lifts the choice.
    queue->findChild<QPushButton *>(u"showAllButton"_s)->click();
    QCOMPARE(queue->queueGrid->shownRowCount(), figures.queue->count);
    QVERIFY(queue->shownChoice().isEmpty());

    // Back on the main window, "Gönderilecek faturalar" opens the whole queue.
    window->close();
    QVERIFY(m_main->commandPages->isVisible());
    panel->button(DayPanel::Target::Queue)->click();
    QTRY_VERIFY_WITH_TIMEOUT(!queue->busy() && queue->hafizaliste.rowCount() == figures.queue->count, 60000);
    QCOMPARE(queue->queueGrid->shownRowCount(), figures.queue->count);

    // "Cevap bekleyen": the incoming page on the rows that wait for an answer.
    window->close();
    // The ToAnswer button is clicked only once the panel is no longer refreshing.
    QTRY_VERIFY(!panel->isRefreshing());
    panel->button(DayPanel::Target::ToAnswer)->click();
    GelenFaturalarPage *incoming = window->gelenFaturalar;
    QCOMPARE(window->pages->currentWidget(), incoming);
    QTRY_VERIFY_WITH_TIMEOUT(!incoming->busy() && !incoming->shownChoice().isEmpty(), 60000);
    // The shown count must equal the `toAnswer` figure from the copy taken earlier, and every
    // shown row must wait for an answer.
    QCOMPARE(incoming->incomingGrid->shownRowCount(), figures.incoming->toAnswer);
    QVERIFY(figures.incoming->toAnswer > 0);
    for (const int r : incoming->incomingGrid->shownRows())
        QCOMPARE(incoming->hafizagelen.text(r, u"CEVAP"_s), u"Bekliyor"_s);
    // No dialog may appear anywhere in this flow. On failure, the text of the last dialog is
    // printed.
    QVERIFY2(dialogs.shown.isEmpty(), qPrintable(dialogs.shown.isEmpty() ? QString() : dialogs.last().text));

    // "Parametreler" opens from the working window too.
    window->parametersButton->click();
    // `parametrelerfrm()` can be null, so both waits check the pointer before the visibility.
    QTRY_VERIFY(m_main->parametrelerfrm() && m_main->parametrelerfrm()->isVisible());
    m_main->parametrelerfrm()->close();
    QTRY_VERIFY(!m_main->parametrelerfrm() || !m_main->parametrelerfrm()->isVisible());
}

void TestSendFlow::dayFitsSmallScreens_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("1024x768") << QSize(1024, 768);
    // Smaller than the 1024x768 that `init` sets, to check the panel still fits when squeezed.
    QTest::newRow("800x560") << QSize(800, 560);
}

void TestSendFlow::dayFitsSmallScreens()
{
    QFETCH(QSize, size);
    m_main->resize(size);
    QSignalSpy refreshed(m_main->dayPanel, &DayPanel::refreshed);
    QVERIFY(refreshed.wait(30000));
    // After the refresh, a short wait lets the layout apply the final button texts before their
    // sizes are measured.
    QTest::qWait(50);
    auto *scroll = m_main->findChild<QScrollArea *>(u"dayScroll"_s);
    QVERIFY(scroll);
    // Nothing of the figures is cut off at the side: no sideways scrolling, every text whole.
    QVERIFY(!scroll->horizontalScrollBar()->isVisible());
    // Walks the targets by integer value from 0 through SentToday.
    for (int t = 0; t <= int(DayPanel::Target::SentToday); ++t) {
        QPushButton *b = m_main->dayPanel->button(DayPanel::Target(t));
        // A button narrower than its size hint would cut its text. The next check maps each right
        // edge into the scroll widget and requires it to lie inside the viewport.
        QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(b->text()));
        QVERIFY(b->mapTo(scroll->widget(), QPoint(b->width(), 0)).x() <= scroll->viewport()->width());
    }
    // Screenshots are optional and written only when EFATURA_SCREENSHOTS names a folder, for
    // example main-800x560.png.
    if (const QString shots = qEnvironmentVariable("EFATURA_SCREENSHOTS"); !shots.isEmpty())
        m_main->grab().save(shots + u"/main-%1x%2.png"_s.arg(size.width()).arg(size.height()));
}

void TestSendFlow::questionNamesWhatGoes()
{
    Dialogs::Hook dialogs;
    GidecekFaturalarPage *page = listQueue();
    QVERIFY(page->hafizaliste.rowCount() >= 8);
    // Clears earlier calls so that `sendCalls` counts only this test.
    m_sandbox.clearCalls();

    // One invoice: its number, customer and amount; no answer, nothing goes.
    const QStringList one = tick(page, 1);
    QCOMPARE(one.size(), 1);
    const int r = page->hafizaliste.find(u"E_ID"_s, one.first());
    page->sendButton->click();
    // No answer has been set with `dialogs.answer`. The question must leave the page idle, make no
    // send call, and keep the invoice in state '1'.
    QTRY_VERIFY(!dialogs.shown.isEmpty());
    QCOMPARE(dialogs.last().kind, u"question"_s);
    const QString text = dialogs.last().text;
    QVERIFY2(text.contains(page->hafizaliste.text(r, u"BELGENO"_s)) &&
                 text.contains(page->hafizaliste.text(r, u"MUSTERI_ADI"_s)) &&
                 text.contains(u"geri alınamaz"_s),
             qPrintable(text));
    QVERIFY(!page->busy());
    QCOMPARE(sendCalls(), 0);
    QCOMPARE(row(u"SELECT DURUM_KODU FROM e_fatura WHERE E_ID = :e"_s, one.first()).value(u"DURUM_KODU"_s),
             QVariant(u"1"_s));

    // Many: the count and the sum, a few named.
    page->selectAll();
    double total = 0;
    // Each row's GENELTOPLAM is weighted by `totalSign` for its FATURA_TURU before summing. The
    // question must show this signed total formatted by `formatAmount`.
    for (int i = 0; i < page->hafizaliste.rowCount(); ++i)
        total += totalSign(false, page->hafizaliste.text(i, u"FATURA_TURU"_s)) *
                 page->hafizaliste.value(i, u"GENELTOPLAM"_s).toDouble();
    dialogs.shown.clear();
    page->sendButton->click();
    QTRY_VERIFY(!dialogs.shown.isEmpty());
    QVERIFY2(dialogs.last().text.startsWith(
                 u"%1 fatura entegratöre gönderilecek, Genel Toplam %2 TL"_s.arg(page->hafizaliste.rowCount())
                     .arg(formatAmount(total))),
             qPrintable(dialogs.last().text));
    // Five invoices are named and the rest counted. With 12 rows the line reads "… ve 7 fatura
    // daha".
    QVERIFY(dialogs.last().text.contains(u"… ve %1 fatura daha"_s.arg(page->hafizaliste.rowCount() - 5)));
    QCOMPARE(sendCalls(), 0);
    // Nothing may reach the sandbox at all, not just no send call.
    QVERIFY(m_sandbox.received().isEmpty());
}

void TestSendFlow::accountAndFailedReasons()
{
    Dialogs::Hook dialogs;
    GidecekFaturalarPage *page = listQueue();
    const QStringList eids = tick(page, 2);
    QCOMPARE(eids.size(), 2);
    // The integrator refuses the first send of the run.
    for (const QString &op : kSendOperations)
        QVERIFY(m_sandbox.injectFault(op, TestSandbox::Fault::ErrorResult, 1, 0, u"Alıcı etiketi hatalı"_s,
                                      1005));
    dialogs.answer(true);
    page->sendButton->click();
    // First waits for the run to start, then for it and the relisting to end.
    QTRY_VERIFY_WITH_TIMEOUT(page->sending(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!page->busy() && !page->sending(), 240000);

    // The summary must appear both in the message pane and as a warning dialog, since one invoice
    // failed.
    const QString account = u"1 gönderildi, 1 gönderilemedi, 0 sonucu bekleniyor."_s;
    QVERIFY2(page->messages->toPlainText().contains(account), qPrintable(page->messages->toPlainText()));
    QCOMPARE(dialogs.last().text, account);
    QCOMPARE(dialogs.last().icon, MessageIcon::Warning);
    // The refused one is listed again with its reason; the sent one is gone.
    const int sentRow = page->hafizaliste.find(u"E_ID"_s, eids.at(1));
    const int failedRow = page->hafizaliste.find(u"E_ID"_s, eids.at(0));
    // The sent invoice leaves the list. The refused one stays, with "Gönderilemedi: " and the
    // integrator's message in KONTROL.
    QCOMPARE(sentRow, -1);
    QVERIFY(failedRow >= 0);
    const QString reason = page->hafizaliste.text(failedRow, u"KONTROL"_s);
    QVERIFY2(reason.startsWith(u"Gönderilemedi: "_s) && reason.contains(u"Alıcı etiketi hatalı"_s),
             qPrintable(reason));
    // Until the next listing.
    page->listButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(!page->busy(), 60000);
    QVERIFY(page->hafizaliste.text(page->hafizaliste.find(u"E_ID"_s, eids.at(0)), u"KONTROL"_s).isEmpty());
}

void TestSendFlow::exitWaitsForTheInvoiceUnderWay()
{
    Dialogs::Hook dialogs;
    GidecekFaturalarPage *page = listQueue();
    const QStringList eids = tick(page, 3);
    QCOMPARE(eids.size(), 3);
    for (const QString &op : kSendOperations)
        QVERIFY(m_sandbox.injectFault(op, TestSandbox::Fault::Latency, 0, 1500));
    m_sandbox.clearCalls();
    dialogs.answer(true); // send
    page->sendButton->click();
    QTRY_VERIFY_WITH_TIMEOUT(page->sending(), 20000);

    // Closing the working window during the run, answered No: the run goes on and the window stays.
    m_main->efaturafrm()->close();
    // Closing during a run asks under this caption. The run must not stop and the MDI area must
    // stay.
    QCOMPARE(dialogs.last().caption, u"Gönderim sürüyor"_s);
    QVERIFY(!page->isStopping());
    QVERIFY(m_main->mdiArea->isVisible());

    // "Çıkış" once the first invoice is under way, answered Yes: the program ends only after it.
    bool asked = false;
    // Polls every 5 ms. Once the first send call reaches the sandbox, it answers Yes and presses
    // exit. The `asked` flag makes this happen only once.
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (!asked && sendCalls() > 0) {
            asked = true;
            dialogs.answer(true);
            m_main->exitButton->click();
        }
    });
    poll.start(5);
    // A guard that ends the loop with code 1 after four minutes. If the program never quits by
    // itself, the QCOMPARE fails instead of hanging. A result of 0 means the program's own exit
    // path ended the loop.
    QTimer::singleShot(240000, [] { QCoreApplication::exit(1); });
    QCOMPARE(QCoreApplication::exec(), 0);
    poll.stop();
    QVERIFY(asked);
    QVERIFY(m_main->exitPending());
    QVERIFY(!page->sending());
    QVERIFY(dialogs.last().text.contains(u"gönderim durduruldu"_s));

    // The invoice under way went and is recorded; the other two were never claimed.
    QCOMPARE(sendCalls(), 1);
    int sent = 0;
    for (const QString &eId : eids) {
        // Joins fatura_ust to read GIB_UUID. The sent invoice must be in state '4' with a UUID,
        // and the others in '1' without one.
        const QVariantMap r = row(u"SELECT e.DURUM_KODU, u.GIB_UUID FROM e_fatura e JOIN fatura_ust u "
                                  "ON u.E_ID = e.E_ID WHERE e.E_ID = :e"_s,
                                  eId);
        if (r.value(u"DURUM_KODU"_s).toString() == u"4"_s) {
            ++sent;
            QVERIFY(!r.value(u"GIB_UUID"_s).toString().isEmpty());
        } else {
            QCOMPARE(r.value(u"DURUM_KODU"_s).toString(), u"1"_s);
            QVERIFY2(r.value(u"GIB_UUID"_s).toString().isEmpty(), qPrintable(eId));
        }
    }
    QCOMPARE(sent, 1);
}

QTEST_MAIN(TestSendFlow)
#include "tst_sendflow.moc"
