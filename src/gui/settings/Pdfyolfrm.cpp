/*
 * Asks which folder a PDF from the e-invoice window is to be saved in, and hands the answer back
 * to that window. ask clears the window's earlier choice, opens the dialog and waits until it
 * finishes, then deletes it. save refuses an empty, missing or read-only folder, remembers the
 * folder for the user, and reports Kaydet with it; cancel reports Vazgec. Both report and close
 * only when yer is "efatura", which ask sets.
 */
#include "Pdfyolfrm.h"

#include "einvoice/Efaturafrm.h"
#include "widgets/ButtonEdit.h"
#include "widgets/Dialogs.h"
#include "widgets/ScreenFit.h"
#include "widgets/UserState.h"

#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace efatura::gui {

// m_window may be null; save and cancel then close without reporting.
Pdfyolfrm::Pdfyolfrm(Efaturafrm *window, QWidget *parent) : QDialog(parent), m_window(window)
{
    setObjectName(u"Tpdfyolfrm"_s);
    setWindowTitle(u"Pdf Kayıt"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(true);
    setFixedSize(699, 227);
    fitToScreen(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(26, 24, 26, 24);
    layout->setSpacing(10);
    auto *caption = new QLabel(u"Lütfen Dosyanın Kaydedileceği Yolu Seçiniz"_s, this);
    QFont bold = caption->font();
    bold.setBold(true);
    caption->setFont(bold);
    layout->addWidget(caption);
    folderEdit = new ButtonEdit(this);
    folderEdit->setObjectName(u"folderEdit"_s);
    folderEdit->setFixedWidth(646);
    // The folder of the last PDF this user saved.
    folderEdit->setText(UserState::text(u"pdf/klasor"_s));
    layout->addWidget(folderEdit);
    layout->addSpacing(8);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    saveButton = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), u"&Kaydet"_s, this);
    saveButton->setObjectName(u"saveButton"_s);
    cancelButton = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), u"&Vazgeç"_s, this);
    cancelButton->setObjectName(u"cancelButton"_s);
    for (QPushButton *button : {saveButton, cancelButton}) {
        button->setFixedSize(153, 34);
        buttons->addWidget(button);
    }
    saveButton->setDefault(true);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(1);

    connect(saveButton, &QPushButton::clicked, this, &Pdfyolfrm::save);
    connect(cancelButton, &QPushButton::clicked, this, &Pdfyolfrm::cancel);
    connect(folderEdit, &ButtonEdit::buttonClicked, this, [this] {
        const QString folder = Dialogs::existingFolder(this, u"Klasör Seç"_s, folderEdit->text());
        if (!folder.isEmpty())
            folderEdit->setText(QDir::toNativeSeparators(folder));
    });
}

void Pdfyolfrm::save()
{
    if (folderEdit->text().isEmpty()) {
        Dialogs::message(this, u"Lütfen Dosyanın Kayıt Edileceği Yeri Seçiniz"_s);
        return;
    }
    // Said now, not after the integrator's answer and the wait: a folder that is not there or takes no
    // files.
    const QFileInfo folder(QDir::fromNativeSeparators(folderEdit->text().trimmed()));
    if (!folder.isDir()) {
        Dialogs::message(
            this,
            u"Seçilen klasör bulunamadı: %1\nLütfen var olan bir klasör seçiniz."_s.arg(folderEdit->text()),
            u"UYARI"_s, MessageIcon::Warning);
        return;
    }
    if (!folder.isWritable()) {
        Dialogs::message(
            this,
            u"Seçilen klasöre yazılamıyor: %1\nLütfen yazma izniniz olan bir klasör seçiniz."_s.arg(
                folderEdit->text()),
            u"UYARI"_s, MessageIcon::Warning);
        return;
    }
    // Without yer set to "efatura" the dialog neither reports nor closes.
    if (yer != u"efatura"_s)
        return;
    UserState::setText(u"pdf/klasor"_s, folderEdit->text());
    if (m_window)
        m_window->setPdfKayit(Efaturafrm::PdfKayit::Kaydet, folderEdit->text());
    accept();
}

void Pdfyolfrm::cancel()
{
    if (yer != u"efatura"_s)
        return;
    if (m_window)
        m_window->setPdfKayit(Efaturafrm::PdfKayit::Vazgec, QString());
    reject();
}

QCoro::Task<> Pdfyolfrm::ask(Efaturafrm *window, QWidget *parent)
{
    if (!window)
        co_return;
    // The earlier answer is cleared first, so the window sees one only when save or cancel gives
    // it.
    window->clearPdfKayit();
    // Without a parent, the dialog is centred on the e-invoice window's top-level window.
    QPointer<Pdfyolfrm> dialog = new Pdfyolfrm(window, parent ? parent : window->window());
    // Destroyed here rather than on closing: a signal of an object already gone never arrives.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->yer = u"efatura"_s;
    dialog->open();
    // The dialog can be destroyed while this waits, for example with its parent, so the guarded
    // pointer is checked before it is deleted.
    co_await qCoro(dialog.data(), &QDialog::finished);
    if (dialog)
        dialog->deleteLater();
}

} // namespace efatura::gui
