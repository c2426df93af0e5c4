// The "Dışarı Aktar" dialog over the export workflow.
#include "XlsxReader.h"
#include "einvoice/ExportDialog.h"
#include "widgets/Desktop.h"
#include "widgets/Dialogs.h"
#include "workflows/IncomingList.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::Literals::StringLiterals;
using namespace efatura;
using namespace efatura::gui;

namespace {

// Builds an incoming-invoice list of count rows on makeHafizagelen(). Document numbers run from
// GIB2024000000010 (i + 10). Only the second row (i == 1) takes the given issue date, so an empty
// string makes GIB2024000000011 the single unreadable row while the others keep a valid date.
// Every row carries 118 payable and 18 tax.
MemTable incomingList(int count, const QString &issuedate = u"05.03.2024 09:07:00"_s)
{
    MemTable t = makeHafizagelen();
    for (int i = 0; i < count; ++i) {
        const int r = t.append();
        t.set(r, u"BELGENO"_s, u"GIB20240000000%1"_s.arg(i + 10));
        t.set(r, u"Partyname"_s, u"Tedarikçi %1"_s.arg(i + 1));
        t.set(r, u"Issuedate"_s, i == 1 ? issuedate : u"05.03.2024 09:07:00"_s);
        t.set(r, u"Payableamount"_s, 118.0);
        t.set(r, u"TaxTotalAmount"_s, 18.0);
    }
    return t;
}

// Saves a picture of the widget only when EFATURA_SCREENSHOTS names a folder. With the variable
// unset or empty the call does nothing, so normal runs leave no files.
void screenshot(QWidget *w, const QString &name)
{
    const QString dir = qEnvironmentVariable("EFATURA_SCREENSHOTS");
    if (!dir.isEmpty())
        w->grab().save(dir + u'/' + name + u".png"_s);
}

} // namespace

class TestExportDialog : public QObject {
    Q_OBJECT

private slots:
    void showsItsTexts();
    void emptyFolderWarns();
    void savesOpensAndStaysOpen();
    void unreadableListIsReported();
    void exitCloses();
};

void TestExportDialog::showsItsTexts()
{
    MemTable memexcel = makeMemexcel();
    const MemTable list = incomingList(2);
    // Installed before exportList, so any message the export raises is recorded by the hook
    // instead of opening a box.
    Dialogs::Hook dialogs;
    // exportList fills memexcel from the list and returns the dialog it shows. The QPointer turns
    // null once that dialog is deleted, which the last check relies on.
    QPointer<ExportDialog> dialog = ExportDialog::exportList(nullptr, ExportKind::Incoming, list, memexcel);
    QVERIFY(dialog);
    QCOMPARE(memexcel.rowCount(), 6);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), u"Dışarı Aktar"_s);
    QCOMPARE(dialog->messageLabel->text(), u"Liste Excel'e Gönderilecek"_s);
    QCOMPARE(dialog->questionLabel->text(), u"Devam Etmek İstiyormusunuz ?"_s);
    QCOMPARE(dialog->openAfterSave->text(), u"Kayıttan sonra aç"_s);
    QVERIFY(dialog->openAfterSave->isChecked());
    QCOMPARE(dialog->okButton->text().remove(u'&'), u"Tamam"_s);
    QCOMPARE(dialog->exitButton->text().remove(u'&'), u"Çıkış"_s);
    QCOMPARE(dialog->minimumSize(), dialog->maximumSize()); // fixed size
    screenshot(dialog, u"export-dialog"_s);
    dialog->close();
    // QTRY is used because deletion on close can be deferred to the event loop. A plain check
    // right after close() could still see the pointer set.
    QTRY_VERIFY(dialog.isNull()); // released when closed
}

void TestExportDialog::emptyFolderWarns()
{
    const MemTable memexcel = makeMemexcel();
    ExportDialog dialog(ExportKind::Sent, &memexcel);
    dialog.show();
    dialog.folderEdit->clear();
    // The hooks are installed after show(), so they record only what the OK click produces.
    Dialogs::Hook dialogs;
    Desktop::Hook desktop;
    dialog.okButton->click();
    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.last().text, u"Dosyanın Kayıt Edileceği Yolu Seçiniz"_s);
    QCOMPARE(dialogs.last().caption, u"UYARI"_s);
    QCOMPARE(dialogs.last().icon, MessageIcon::Information);
    QVERIFY(desktop.opened.isEmpty());
    QVERIFY(dialog.isVisible());
}

void TestExportDialog::savesOpensAndStaysOpen()
{
    QTemporaryDir dir;
    MemTable memexcel = makeMemexcel();
    // excelegonder fills memexcel with three rows before the dialog is built on that table. The
    // dialog writes the workbook from it.
    QVERIFY(excelegonder(ExportKind::Incoming, incomingList(3), memexcel).ok());
    ExportDialog dialog(ExportKind::Incoming, &memexcel);
    dialog.show();
    dialog.folderEdit->setText(dir.path());
    Dialogs::Hook dialogs;
    Desktop::Hook desktop;

    dialog.okButton->click();
    // The file name comes from the export kind, not from the list: Incoming gives
    // GelenFaturalar.xlsx inside the chosen folder.
    const QString file = dir.filePath(u"GelenFaturalar.xlsx"_s);
    QVERIFY(dialogs.shown.isEmpty());
    QCOMPARE(desktop.opened, QStringList{file});
    QCOMPARE(dialog.dosyaadi(), u"GelenFaturalar"_s);
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.resultLabel->text().contains(u"GelenFaturalar.xlsx"_s));
    screenshot(&dialog, u"export-dialog-saved"_s);
    const int firstRows = test::XlsxSheet::read(file)->rowCount;
    QVERIFY(firstRows > 4);

    // Again, without opening: the workbook is there, so the user is asked; No keeps the old one.
    dialog.openAfterSave->setChecked(false);
    // Refilled with one row, so a replaced workbook can be told from the first one by its row
    // count.
    memexcel = makeMemexcel();
    QVERIFY(excelegonder(ExportKind::Incoming, incomingList(1), memexcel).ok());
    dialogs.answer(false);
    // save() returns false when the user declines to replace the existing workbook.
    QVERIFY(!dialog.save());
    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.last().kind, u"question"_s);
    QVERIFY(dialogs.last().text.contains(u"GelenFaturalar.xlsx"_s));
    QCOMPARE(test::XlsxSheet::read(file)->rowCount, firstRows);
    // Yes replaces it, nothing is opened.
    dialogs.answer(true);
    dialog.okButton->click();
    // There are two dialogs in all: the earlier No question and this Yes question. No failure
    // message is added.
    QCOMPARE(dialogs.shown.size(), 2);
    QCOMPARE(desktop.opened.size(), 1);
    const auto sheet = test::XlsxSheet::read(file);
    QVERIFY(sheet.ok());
    // One exported row gives a sheet of 4 rows, against more than 4 for three rows, so the old
    // workbook was replaced.
    QCOMPARE(sheet->rowCount, 4);

    // The desktop cannot open it: the workbook stands and the user is told.
    dialog.openAfterSave->setChecked(true);
    desktop.result = false;
    dialogs.answer(true);
    QVERIFY(dialog.save());
    // The count goes from 2 to 4: the replace question answered Yes, then the message that the
    // file could not be opened. save() still reports success because the workbook was written.
    QCOMPARE(dialogs.shown.size(), 4);
    QVERIFY(dialogs.last().text.contains(u"açılamadı"_s));
}

void TestExportDialog::unreadableListIsReported()
{
    MemTable memexcel = makeMemexcel();
    // Passing an empty issue date leaves row 1, GIB2024000000011, without a readable date, which
    // makes the whole list unreadable.
    const MemTable list = incomingList(3, QString());
    Dialogs::Hook dialogs;
    ExportDialog *dialog = ExportDialog::exportList(nullptr, ExportKind::Incoming, list, memexcel);
    QVERIFY(!dialog);
    QCOMPARE(dialogs.shown.size(), 1);
    QCOMPARE(dialogs.last().caption, u"Hata"_s);
    QVERIFY(dialogs.last().text.contains(u"GIB2024000000011"_s));
    // Nothing reaches memexcel when the list cannot be read.
    QCOMPARE(memexcel.rowCount(), 0);
}

void TestExportDialog::exitCloses()
{
    const MemTable memexcel = makeMemexcel();
    ExportDialog dialog(ExportKind::Sent, &memexcel);
    dialog.show();
    // The Exit button and Escape must each hide the dialog. show() runs again between them, so the
    // second check starts from a visible dialog.
    dialog.exitButton->click();
    QVERIFY(!dialog.isVisible());
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
}

QTEST_MAIN(TestExportDialog)
#include "tst_exportdialog.moc"
