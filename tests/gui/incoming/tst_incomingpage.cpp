// The " Gelen Faturalar   " page: its grid, the export from it, and what the user sees when the
// integrator cannot be reached.
#include "XlsxReader.h"
#include "data/DataModule1.h"
#include "einvoice/Efaturafrm.h"
#include "einvoice/ExportDialog.h"
#include "einvoice/GelenFaturalarPage.h"
#include "widgets/DataGrid.h"
#include "widgets/Desktop.h"
#include "widgets/Dialogs.h"
#include "workflows/IncomingList.h"

#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using namespace efatura::gui;

namespace {

// Exercises the incoming page with the integrator endpoint set to a local port where nothing
// listens, so every service call fails. init builds a fresh window and temporary program folder
// for each test, and fill writes invoice rows straight into hafizagelen, which incomingGrid shows
// after reload. The tests cover the column captions, footer totals and layout file, an Excel
// export through ExportDialog with Desktop::Hook catching the opened file, and a failed listing
// that keeps the rows already shown. fill writes count commercial sales invoices whose amounts
// grow with the row: row i gets 1180·(i+1) payable and 180·(i+1) tax.
void fill(MemTable &t, int count)
{
    t.clear();
    for (int i = 0; i < count; ++i) {
        const int r = t.append();
        t.set(r, u"FATURA_TIPI"_s, u"SATIS"_s);
        t.set(r, u"SENARYO"_s, u"TICARIFATURA"_s);
        t.set(r, u"BELGENO"_s, u"TED202400000000%1"_s.arg(i + 1));
        t.set(r, u"E_ID"_s, u"TED202400000000%1"_s.arg(i + 1));
        // "0%1" with i+1 gives days 01 to 09, so a valid date needs count up to 9.
        t.set(r, u"Issuedate"_s, u"0%1.03.2024 09:07:00"_s.arg(i + 1));
        t.set(r, u"Partyname"_s, u"Tedarikçi %1 A.Ş."_s.arg(i + 1));
        t.set(r, u"DocumentCurrency"_s, u"TRY"_s);
        t.set(r, u"Payableamount"_s, 1180.0 * (i + 1));
        t.set(r, u"TaxTotalAmount"_s, 180.0 * (i + 1));
        t.set(r, u"AllowanceTotalAmount"_s, 10.0);
        // The UID suffix counts from 0, unlike the numbers above, which count from 1.
        t.set(r, u"UID"_s, u"5B0E2B7C-6D0A-4E55-9C1F-0A1B2C3D4E5%1"_s.arg(i));
    }
}

} // namespace

class TestIncomingPage : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void columnsAndFooter();
    void exportFromThePage();
    void deadServiceKeepsTheList();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Efaturafrm> m_window;
};

void TestIncomingPage::init()
{
    // A new folder per test, so the layout file check starts from nothing.
    m_dir = std::make_unique<QTemporaryDir>();
    DataModule1 &dm = DataModule1::instance();
    // Defaults first, so no setting from an earlier test carries over.
    dm.settings = Settings();
    // Nothing listens there: every call fails at once.
    dm.settings.integrator.endpoint = u"http://127.0.0.1:9/IntegrationService.asmx"_s;
    // A short timeout bounds the wait if the connection is not refused at once.
    dm.settings.integrator.timeoutS = 5;
    dm.settings.waits.archiveMs = 0;
    dm.inianayol = m_dir->path() + u'/';
    dm.sqlbilgiler.set(u"E_KULLANICIKODU"_s, u"ORNEK"_s);
    dm.sqlbilgiler.set(u"E_KULLANICIADI"_s, u"demo"_s);
    dm.sqlbilgiler.set(u"E_PAROLA"_s, u"demo"_s);
    m_window = std::make_unique<Efaturafrm>();
    // A fixed date of 10 March 2024 gives the range 1 to 31 March checked below.
    m_window->presetForFirstOpening(QDate(2024, 3, 10));
    m_window->resize(1250, 700);
    m_window->pages->setCurrentWidget(m_window->gelenFaturalar);
    m_window->show();
}

void TestIncomingPage::cleanup()
{
    m_window.reset();
    m_dir.reset();
}

void TestIncomingPage::columnsAndFooter()
{
    GelenFaturalarPage *page = m_window->gelenFaturalar;
    QCOMPARE(page->listButton->text().remove(u'&'), u"Faturaları Listele"_s);
    QCOMPARE(page->excelButton->text().remove(u'&'), u"Excel' Gönder"_s);
    QCOMPARE(page->fromDate->date(), QDate(2024, 3, 1));
    QCOMPARE(page->toDate->date(), QDate(2024, 3, 31));

    const MemTableModel *model = page->incomingGrid->model();
    QStringList captions;
    for (int c = 0; c < model->columnCount(); ++c)
        captions.append(model->headerData(c, Qt::Horizontal).toString());
    QCOMPARE(captions, (QStringList{QString(),
                                    u"Fatura Tipi"_s,
                                    u"Fatura Tarihi"_s,
                                    QString(),
                                    u"Senaryo"_s,
                                    u"Fatura No"_s,
                                    u"Para Birimi"_s,
                                    u"Gönderen Firma"_s,
                                    u"Gönderen VKN"_s,
                                    u"Alan VKN"_s,
                                    u"E_ID"_s,
                                    u"Durum"_s,
                                    u"Cevap"_s,
                                    u"Kalan Gün"_s,
                                    u"Alınma Tarihi"_s,
                                    u"Statü Kodu"_s,
                                    u"Gönderici Alias"_s,
                                    u"Alıcı Alias"_s,
                                    u"Artırım Tutarı"_s,
                                    u"İskonto Tutarı"_s,
                                    u"Toplam Vergi"_s,
                                    u"Tutar"_s,
                                    u"ETTN"_s}));
    // Column 3 holds the row buttons and has no caption, as does the row-number column 0.
    QCOMPARE(model->column(3).buttonTexts, (QStringList{u"GÖRÜNTÜLE"_s, u"KABUL ET"_s, u"RED"_s}));
    // Button 1, KABUL ET, is the default.
    QCOMPARE(model->column(3).defaultButton, 1);

    fill(page->hafizagelen, 3);
    page->incomingGrid->reload();
    QCOMPARE(page->incomingGrid->shownRowCount(), 3);
    // The row-number column is 1-based.
    QCOMPARE(page->incomingGrid->displayText(0, u"cxGrid3DBTableView1SN"_s), u"1"_s);
    QCOMPARE(page->incomingGrid->displayText(1, u"cxGrid3DBTableView1FATURATARIH"_s),
             u"02.03.2024 09:07:00"_s);
    // Totals over three rows: 1180·(1+2+3) = 7080, 180·6 = 1080 and 10·3 = 30, written with a dot
    // for thousands and a comma for decimals.
    QCOMPARE(page->incomingGrid->footerText(u"Payableamount"_s), u"7.080,00"_s);
    QCOMPARE(page->incomingGrid->footerText(u"TaxTotalAmount"_s), u"1.080,00"_s);
    QCOMPARE(page->incomingGrid->footerText(u"AllowanceTotalAmount"_s), u"30,00"_s);

    // The row-number header saves the layout into the program folder.
    page->incomingGrid->setColumnWidth(u"cxGrid3DBTableView1Partyname"_s, 333);
    // Saving writes e_gelenfaturalar.INI into the program folder.
    QVERIFY(page->incomingGrid->saveLayout().ok());
    QVERIFY(QFileInfo::exists(m_dir->filePath(u"e_gelenfaturalar.INI"_s)));

    if (const QString shots = qEnvironmentVariable("EFATURA_SCREENSHOTS"); !shots.isEmpty())
        m_window->grab().save(shots + u"/incoming-page.png"_s);
}

void TestIncomingPage::exportFromThePage()
{
    GelenFaturalarPage *page = m_window->gelenFaturalar;
    fill(page->hafizagelen, 2);
    page->incomingGrid->reload();
    Dialogs::Hook dialogs;
    Desktop::Hook desktop;
    // QPointer becomes null if the dialog is deleted, so the check fails instead of using a dead
    // pointer.
    QPointer<ExportDialog> dialog = page->exportToExcel();
    QVERIFY(dialog);
    // For two invoices memexcel is expected to hold six rows.
    QCOMPARE(page->memexcel.rowCount(), 6);
    QCOMPARE(page->incomingGrid->view()->currentIndex().row(), 1); // the last row
    dialog->folderEdit->setText(m_dir->path());
    dialog->okButton->click();
    QVERIFY(dialogs.shown.isEmpty());
    // Desktop::Hook records the file the export would open, so nothing is launched.
    QCOMPARE(desktop.opened, QStringList{m_dir->filePath(u"GelenFaturalar.xlsx"_s)});
    const auto sheet = test::XlsxSheet::read(desktop.opened.first());
    QVERIFY(sheet.ok());
    // Seven rows, one more than memexcel holds.
    QCOMPARE(sheet->rowCount, 7);
    QCOMPARE(sheet->number(1, 6), 1000.0);
    QCOMPARE(sheet->number(3, 7), 1180.0);
    dialog->close();
}

void TestIncomingPage::deadServiceKeepsTheList()
{
    GelenFaturalarPage *page = m_window->gelenFaturalar;
    fill(page->hafizagelen, 2);
    page->incomingGrid->reload();
    Dialogs::Hook dialogs;
    QSignalSpy finished(page, &GelenFaturalarPage::actionFinished);
    page->listButton->click();
    // Right after the click the page is busy and the list button disabled, so the listing runs
    // without blocking the click.
    QVERIFY(page->busy());
    QVERIFY(!page->listButton->isEnabled());
    QVERIFY(finished.wait(15000));
    QVERIFY(!page->busy());
    // The failure is one dialog captioned "Hata", and the two rows stay.
    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.last().caption, u"Hata"_s);
    QCOMPARE(page->hafizagelen.rowCount(), 2);
    QCOMPARE(page->incomingGrid->shownRowCount(), 2);

    // A row action meets the same dead service: an error, nothing in the memo.
    page->rowButtonClicked(0, GelenFaturalarPage::Goruntule);
    QVERIFY(finished.wait(15000));
    QCOMPARE(dialogs.shown.size(), 2);
    QVERIFY(page->messages->toPlainText().isEmpty());
}

QTEST_MAIN(TestIncomingPage)
#include "tst_incomingpage.moc"
