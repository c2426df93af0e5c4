// The " Gelen Faturalar   " page against the sandbox and the database, as a user works with it:
// list, view, accept, accept again, reject.
#include "TestDatabase.h"
#include "TestSandbox.h"
#include "data/DataModule1.h"
#include "data/Database.h"
#include "einvoice/Efaturafrm.h"
#include "einvoice/GelenFaturalarPage.h"
#include "widgets/DataGrid.h"
#include "widgets/Dialogs.h"
#include "widgets/PdfViewerWindow.h"

#include <QApplication>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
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

// Drives the incoming-invoices page of a shown Efaturafrm against a TestSandbox service and a
// TestDatabase, acting as a user would through the list button and the row buttons. initTestCase
// points DataModule1's settings and credentials at the sandbox and at folders in a temporary
// directory before the window is built, so every slot shares one window, one sandbox and one
// database. Row actions go through press, which waits for the page's actionFinished signal.
// Dialogs::Hook records each dialog the page shows and hands out queued answers, and the sandbox's
// call log shows which service operations were really made. openViewer returns the visible
// PdfViewerWindow among the top-level widgets, or null.
PdfViewerWindow *openViewer()
{
    // Hidden viewers are skipped, so a viewer closed by an earlier step is never returned; with
    // several visible, the first in topLevelWidgets order wins.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *v = qobject_cast<PdfViewerWindow *>(w); v && v->isVisible())
            return v;
    return nullptr;
}

} // namespace

// QtTest builds one object for all slots, so the fields live from initTestCase to cleanupTestCase
// and every slot sees the state the slots before it left.
class TestIncomingFlow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void listViewAcceptReject();
    void overdueCountsAsAccepted();

private:
    // Returns the first row of hafizagelen whose SENARYO equals profile, or -1 when none does.
    int rowOf(const QString &profile) const;
    // Starts a row action and reports whether actionFinished came within 20 seconds.
    bool press(int row, int button);

    TestDatabase m_db{u"incomingflow"_s};
    TestSandbox m_sandbox;
    // Holds the archive, old-incoming and program folders; all of them go when the test object
    // does.
    QTemporaryDir m_dir;
    std::unique_ptr<Efaturafrm> m_window;
};

void TestIncomingFlow::initTestCase()
{
    // QSKIP in initTestCase skips every slot, so no slot runs without the database.
    if (!TestDatabase::available())
        QSKIP("needs the database that scripts/test starts");
    // The database and the sandbox must be ready before any setting is copied from them.
    QVERIFY(m_db.create().ok());
    QVERIFY2(m_sandbox.start(), qPrintable(m_sandbox.errorString()));
    DataModule1 &dm = DataModule1::instance();
    // The sandbox's settings are copied whole, then the archive wait and folders are overridden;
    // the wait is 0 so an accept returns at once unless a slot raises it.
    dm.settings = m_sandbox.settings();
    dm.settings.waits.archiveMs = 0;
    dm.settings.archive.folder = m_dir.filePath(u"arsiv"_s);
    dm.settings.archive.incomingFolder = m_dir.filePath(u"eski-gelen"_s);
    const auto c = TestSandbox::demoCredentials();
    dm.sqlbilgiler.set(u"E_KULLANICIKODU"_s, c.CorporateCode);
    dm.sqlbilgiler.set(u"E_KULLANICIADI"_s, c.LoginName);
    dm.sqlbilgiler.set(u"E_PAROLA"_s, c.Password);
    // Everything is set before the window is constructed; the folder name ends in a slash.
    dm.inianayol = m_dir.filePath(u"program"_s) + u'/';
    m_window = std::make_unique<Efaturafrm>();
    m_window->presetForFirstOpening(QDate::currentDate());
    m_window->resize(1250, 720);
    m_window->pages->setCurrentWidget(m_window->gelenFaturalar);
    m_window->show();
}

void TestIncomingFlow::cleanupTestCase()
{
    // Viewers are top-level widgets, so each one is deleted here rather than left to the reset of
    // m_window.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<PdfViewerWindow *>(w))
            delete w;
    m_window.reset();
}

int TestIncomingFlow::rowOf(const QString &profile) const
{
    const MemTable &t = m_window->gelenFaturalar->hafizagelen;
    for (int r = 0; r < t.rowCount(); ++r)
        if (t.text(r, u"SENARYO"_s) == profile)
            return r;
    return -1;
}

bool TestIncomingFlow::press(int row, int button)
{
    GelenFaturalarPage *page = m_window->gelenFaturalar;
    QSignalSpy finished(page, &GelenFaturalarPage::actionFinished);
    page->rowButtonClicked(row, button);
    // The action may finish inside rowButtonClicked, for instance when a refusal needs no service
    // call; the signal has then already come, and waiting without checking the spy first would
    // time out.
    return !finished.isEmpty() || finished.wait(20000);
}

void TestIncomingFlow::listViewAcceptReject()
{
    GelenFaturalarPage *page = m_window->gelenFaturalar;
    // The hook records only dialogs shown while this slot runs.
    Dialogs::Hook dialogs;
    page->fromDate->setDate(QDate::currentDate().addDays(-20));
    page->toDate->setDate(QDate::currentDate());

    // One spy serves every listing below; each wait needs a fresh emission.
    QSignalSpy finished(page, &GelenFaturalarPage::actionFinished);
    page->listButton->click();
    QVERIFY(finished.wait(20000));
    QVERIFY2(dialogs.shown.isEmpty(), qPrintable(dialogs.shown.isEmpty() ? QString() : dialogs.last().text));
    // The sandbox is expected to hold four invoices within the last 20 days.
    QCOMPARE(page->hafizagelen.rowCount(), 4);
    QCOMPARE(page->incomingGrid->shownRowCount(), 4);
    QVERIFY(page->statusLabel->text().contains(u"4 fatura"_s));

    // A second listing in the same window asks for no new ticket.
    page->listButton->click();
    QVERIFY(finished.wait(20000));
    // One ticket across two listings shows the first login is reused.
    QCOMPARE(m_sandbox.calls(u"GetFormsAuthenticationTicket"_s).size(), 1);

    // The service answers a listing with an error: the list stays, and the memo says why.
    QVERIFY(m_sandbox.injectFault(u"GetIncomingInvoicesByIssueDate"_s, TestSandbox::Fault::ErrorResult, 1, 0,
                                  u"Liste şu an verilemiyor"_s, 4711));
    page->listButton->click();
    QVERIFY(finished.wait(20000));
    QVERIFY(dialogs.shown.isEmpty());
    QCOMPARE(page->hafizagelen.rowCount(), 4);
    QCOMPARE(page->messages->toPlainText(), u"Gelen faturalar alınamadı: Liste şu an verilemiyor"_s);
    // Cleared so that later checks of an empty memo see only new lines.
    page->messages->clear();

    const int commercial = rowOf(u"TICARIFATURA"_s);
    const int basic = rowOf(u"TEMELFATURA"_s);
    QVERIFY(commercial >= 0 && basic >= 0);
    // The UID names the Temp PDF and the archived XML, and finds the row again after the page
    // reloads its list.
    const QString uid = page->hafizagelen.text(commercial, u"UID"_s);

    // GÖRÜNTÜLE: the program's own viewer shows the PDF kept in Temp.
    QVERIFY(press(commercial, GelenFaturalarPage::Goruntule));
    QVERIFY(dialogs.shown.isEmpty());
    PdfViewerWindow *viewer = openViewer();
    QVERIFY(viewer);
    // The viewer opens Temp/<uid>.pdf under the program path rather than an outside program.
    QCOMPARE(viewer->filePath(), DataModule1::instance().programPath(u"Temp/"_s + uid + u".pdf"_s));
    QVERIFY(viewer->pageCount() >= 1);
    // Screenshots are taken only when EFATURA_SCREENSHOTS names a folder.
    if (const QString shots = qEnvironmentVariable("EFATURA_SCREENSHOTS"); !shots.isEmpty()) {
        QTest::qWait(300);
        viewer->grab().save(shots + u"/incoming-pdf.png"_s);
    }
    viewer->close();

    // The answers and the days left are in the rows: commercial invoices only.
    QCOMPARE(page->hafizagelen.text(commercial, u"CEVAP"_s), u"Bekliyor"_s);
    // A pending commercial invoice has days left; a basic one has no answer at all.
    QVERIFY(!page->hafizagelen.value(commercial, u"KALAN_GUN"_s).isNull());
    QVERIFY(page->hafizagelen.text(basic, u"CEVAP"_s).isEmpty());
    QVERIFY(page->incomingGrid->isColumnVisible(u"CEVAP"_s) &&
            page->incomingGrid->isColumnVisible(u"KALAN_GUN"_s));

    // KABUL ET unanswered: the question names the invoice, and no answer makes no call.
    const QString commercialNumber = page->hafizagelen.text(commercial, u"BELGENO"_s);
    // Cleared so the AcceptInvoice count reflects only this press.
    m_sandbox.clearCalls();
    // No answer is queued, so the question goes unconfirmed and nothing is sent, yet the action
    // still finishes.
    QVERIFY(press(commercial, GelenFaturalarPage::KabulEt));
    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.last().kind, u"question"_s);
    QVERIFY2(dialogs.last().text.contains(commercialNumber + u" – "_s), qPrintable(dialogs.last().text));
    QVERIFY(m_sandbox.calls(u"AcceptInvoice"_s).isEmpty());
    dialogs.shown.clear();

    // KABUL ET: accepted and archived; no memo line. The wait after archiving leaves the window working.
    DataModule1::instance().settings.waits.archiveMs = 400;
    dialogs.answer(true);
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start(20);
    QElapsedTimer took;
    took.start();
    QVERIFY(press(commercial, GelenFaturalarPage::KabulEt));
    ticker.stop();
    // Back to 0 so that no later accept waits.
    DataModule1::instance().settings.waits.archiveMs = 0;
    QVERIFY(took.elapsed() >= 400);
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    // Only the confirmation question was shown.
    QVERIFY2(dialogs.shown.size() == 1, qPrintable(dialogs.last().text));
    QCOMPARE(m_sandbox.calls(u"AcceptInvoice"_s).size(), 1);
    dialogs.shown.clear();
    QVERIFY(page->messages->toPlainText().isEmpty());
    QVERIFY2(page->statusLabel->text().startsWith(u"Kabul edildi: "_s +
                                                  page->hafizagelen.text(commercial, u"BELGENO"_s)),
             qPrintable(page->statusLabel->text()));
    // Issuedate starts with the date, so left(10) drops the time: "02.03.2024 09:07:00" gives
    // "02.03.2024". The archive path is arsiv/yyyy/MM/gelen/<uid>.xml under m_dir, the quoted
    // parts being literal in the date format.
    const QDate issued =
        QDate::fromString(page->hafizagelen.text(commercial, u"Issuedate"_s).left(10), u"dd.MM.yyyy"_s);
    QVERIFY(issued.isValid());
    QVERIFY(
        QFileInfo::exists(m_dir.filePath(issued.toString(u"'arsiv/'yyyy/MM'/gelen/'"_s) + uid + u".xml"_s)));
    // Listed again: gelen_uid answers for it.
    QCOMPARE(page->hafizagelen.text(page->hafizagelen.find(u"UID"_s, uid), u"CEVAP"_s), u"Kabul edildi"_s);
    QVERIFY(page->hafizagelen.value(page->hafizagelen.find(u"UID"_s, uid), u"KALAN_GUN"_s).isNull());

    // Again: refused without a call.
    m_sandbox.clearCalls();
    // Even with yes queued, the second dialog is the refusal and the service is not called.
    dialogs.answer(true);
    QVERIFY(press(commercial, GelenFaturalarPage::KabulEt));
    QCOMPARE(dialogs.shown.size(), 2);
    // The message names the invoice: number, sender and amount.
    QVERIFY2(dialogs.last().text.startsWith(u"Fatura Daha Önceden İşlenmiştir.\n\n"_s +
                                            page->hafizagelen.text(commercial, u"BELGENO"_s) + u" – "_s),
             qPrintable(dialogs.last().text));
    QCOMPARE(m_sandbox.calls(u"AcceptInvoice"_s).size(), 0);

    // A basic invoice takes no answer: the message says why, and nothing is asked of the service.
    const QString basicNumber = page->hafizagelen.text(basic, u"BELGENO"_s);
    // Both answers are refused for a basic invoice, each with one message naming both profiles and
    // the invoice number.
    for (const int button : {int(GelenFaturalarPage::KabulEt), int(GelenFaturalarPage::Red)}) {
        dialogs.shown.clear();
        dialogs.answer(true);
        QVERIFY(press(basic, button));
        QCOMPARE(dialogs.shown.size(), 1);
        QVERIFY2(dialogs.last().kind == u"message"_s && dialogs.last().text.contains(u"TICARIFATURA"_s) &&
                     dialogs.last().text.contains(u"TEMELFATURA"_s) &&
                     dialogs.last().text.contains(basicNumber),
                 qPrintable(dialogs.last().text));
        // The message uses no answer, so the unused one is dropped before the next press.
        dialogs.answers.clear();
    }
    QCOMPARE(m_sandbox.calls(u"AcceptInvoice"_s).size(), 0);
    QCOMPARE(m_sandbox.calls(u"RejectInvoice"_s).size(), 0);
    page->messages->clear();

    // RED on another commercial invoice: the service's line.
    int other = -1;
    // The last commercial row other than the accepted one is taken.
    for (int r = 0; r < page->hafizagelen.rowCount(); ++r)
        if (r != commercial && page->hafizagelen.text(r, u"SENARYO"_s) == u"TICARIFATURA"_s)
            other = r;
    QVERIFY(other >= 0);
    const QString otherUid = page->hafizagelen.text(other, u"UID"_s);
    const QString otherNumber = page->hafizagelen.text(other, u"BELGENO"_s);
    // RED: asked, then the reason, "iptal" offered; an empty reason sends nothing.
    dialogs.shown.clear();
    dialogs.answer(true);
    dialogs.answer(u"  "_s);
    QVERIFY(press(other, GelenFaturalarPage::Red));
    QCOMPARE(dialogs.shown.size(), 3);
    QCOMPARE(dialogs.shown.at(1).kind, u"text"_s);
    QCOMPARE(dialogs.shown.at(1).buttons, QStringList{u"iptal"_s});
    QVERIFY(dialogs.last().text.contains(u"boş olamaz"_s));
    QVERIFY(m_sandbox.calls(u"RejectInvoice"_s).isEmpty());
    dialogs.answer(true);
    // The reason has a double space, and the Description sent is expected with a single one.
    dialogs.answer(u"Fiyat  farkı var"_s);
    QVERIFY(press(other, GelenFaturalarPage::Red));
    const QJsonArray rejects = m_sandbox.calls(u"RejectInvoice"_s);
    QCOMPARE(rejects.size(), 1);
    QCOMPARE(rejects.first().toObject().value(u"parameters"_s).toObject().value(u"Description"_s).toString(),
             u"Fiyat farkı var"_s);
    // Only the last memo line is checked, since earlier steps may have written others.
    const QString rejected = page->messages->toPlainText().split(u'\n').last();
    QVERIFY2(rejected.startsWith(otherNumber + u" – "_s) && rejected.endsWith(u": Fatura reddedildi"_s),
             qPrintable(rejected));
    // The sandbox's own record confirms the rejection reached the service.
    QCOMPARE(m_sandbox.document(otherUid).value(u"answer"_s).toString(), u"rejected"_s);
    // Listed again after the answer: the row shows the new state.
    QCOMPARE(page->hafizagelen.text(page->hafizagelen.find(u"UID"_s, otherUid), u"STATUS"_s),
             u"Reddedildi"_s);

    if (const QString shots = qEnvironmentVariable("EFATURA_SCREENSHOTS"); !shots.isEmpty())
        m_window->grab().save(shots + u"/incoming-flow.png"_s);
}

// The invoice is received 11 days ago, so KALAN_GUN is 8 − 11 = −3 and the deadline is three days
// past.
void TestIncomingFlow::overdueCountsAsAccepted()
{
    // A commercial invoice that reached the firm 11 days ago: 3 days past the 8 to object.
    const QDate received = QDate::currentDate().addDays(-11);
    // addIncoming returns the new invoice's UID, or an empty string on failure.
    const QString uid = m_sandbox.addIncoming(
        {{u"id"_s, u"GLN2026000000911"_s},
         {u"profileId"_s, u"TICARIFATURA"_s},
         {u"issueDate"_s, received.addDays(-2).toString(Qt::ISODate)},
         {u"issueTime"_s, u"09:00:00"_s},
         {u"created"_s, QDateTime(received, QTime(9, 30)).toString(Qt::ISODate)},
         {u"supplier"_s, QJsonObject{{u"id"_s, u"3880426915"_s}, {u"name"_s, u"Güneş Oto A.Ş."_s}}},
         {u"lines"_s, QJsonArray{QJsonObject{{u"name"_s, u"Fren balatası"_s},
                                             {u"quantity"_s, 2},
                                             {u"unitPrice"_s, 500},
                                             {u"vatPercent"_s, 20}}}}});
    QVERIFY(!uid.isEmpty());
    GelenFaturalarPage *page = m_window->gelenFaturalar;
    Dialogs::Hook dialogs;
    page->fromDate->setDate(QDate::currentDate().addDays(-20));
    page->toDate->setDate(QDate::currentDate());
    QSignalSpy finished(page, &GelenFaturalarPage::actionFinished);
    page->listButton->click();
    QVERIFY(finished.wait(20000));
    const int row = page->hafizagelen.find(u"UID"_s, uid);
    QVERIFY(row >= 0);
    QCOMPARE(page->hafizagelen.text(row, u"CEVAP"_s), u"Bekliyor"_s);
    QCOMPARE(page->hafizagelen.value(row, u"KALAN_GUN"_s).toInt(), -3);
    // Red where the rows are.
    const int shown = int(page->incomingGrid->shownRows().indexOf(row));
    const QModelIndex cell = page->incomingGrid->view()->model()->index(
        shown, page->incomingGrid->model()->columnOfField(u"KALAN_GUN"_s));
    // Overdue days are drawn in this red.
    QCOMPARE(cell.data(Qt::ForegroundRole).value<QColor>(), QColor(0xb0, 0x00, 0x20));

    // KABUL ET and RED say first that it counts as accepted already; no answer, no call.
    m_sandbox.clearCalls();
    // No answer is queued, so each button shows only the overdue question and sends nothing.
    for (const int button : {int(GelenFaturalarPage::KabulEt), int(GelenFaturalarPage::Red)}) {
        dialogs.shown.clear();
        QVERIFY(press(row, button));
        QCOMPARE(dialogs.shown.size(), 1);
        QCOMPARE(dialogs.last().kind, u"question"_s);
        QVERIFY2(
            dialogs.last().text.startsWith(
                u"Bu faturanın 8 günlük itiraz süresi 3 gün önce doldu; fatura kabul edilmiş sayılır."_s) &&
                dialogs.last().text.contains(u"GLN2026000000911"_s),
            qPrintable(dialogs.last().text));
    }
    QVERIFY(m_sandbox.calls(u"AcceptInvoice"_s).isEmpty());
    QVERIFY(m_sandbox.calls(u"RejectInvoice"_s).isEmpty());
}

QTEST_MAIN(TestIncomingFlow)
#include "tst_incomingflow.moc"
