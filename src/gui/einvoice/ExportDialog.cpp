/*
 * A dialog that writes a prepared table to an Excel workbook in a folder the user picks.
 * exportList first fills `memexcel` from the list with excelegonder and opens the dialog on it
 * only when that succeeds; the dialog keeps a pointer to that table, so it must outlive the
 * dialog. "Tamam" runs save: it checks the folder, asks before replacing an existing workbook,
 * writes, remembers the folder for this user and can open the file. save never closes the dialog;
 * it stays with the result shown until "Çıkış".
 */
#include "ExportDialog.h"

#include "widgets/Desktop.h"
#include "widgets/Dialogs.h"
#include "widgets/ScreenFit.h"
#include "widgets/UserState.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

using namespace Qt::Literals::StringLiterals;

namespace efatura::gui {

namespace {

// The folder of this user's last export, offered again by the next one, in this run and the next.
QString lastFolder()
{
    return UserState::text(u"excel/klasor"_s);
}

} // namespace

ExportDialog::ExportDialog(ExportKind durum, const MemTable *memexcel, QWidget *parent)
    : QDialog(parent), m_durum(durum), m_memexcel(memexcel)
{
    setObjectName(u"ExportDialog"_s);
    setWindowTitle(u"Dışarı Aktar"_s);

    auto *image = new QLabel(this);
    image->setObjectName(u"image"_s);
    image->setPixmap(style()->standardIcon(QStyle::SP_DialogSaveButton).pixmap(48, 48));
    image->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    messageLabel = new QLabel(u"Liste Excel'e Gönderilecek"_s, this);
    messageLabel->setObjectName(u"messageLabel"_s);
    QFont bold = messageLabel->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    messageLabel->setFont(bold);
    questionLabel = new QLabel(u"Devam Etmek İstiyormusunuz ?"_s, this);
    questionLabel->setObjectName(u"questionLabel"_s);

    auto *pathCaption = new QLabel(u"Dosyanın kayıt edileceği yol"_s, this);
    folderEdit = new QLineEdit(this);
    folderEdit->setObjectName(u"folderEdit"_s);
    folderEdit->setText(lastFolder());
    pathCaption->setBuddy(folderEdit);
    browseButton = new QToolButton(this);
    browseButton->setObjectName(u"browseButton"_s);
    browseButton->setText(u"…"_s);
    browseButton->setToolTip(u"Select Folder"_s);

    openAfterSave = new QCheckBox(u"Kayıttan sonra aç"_s, this);
    openAfterSave->setObjectName(u"openAfterSave"_s);
    openAfterSave->setChecked(true);

    resultLabel = new QLabel(this);
    resultLabel->setObjectName(u"resultLabel"_s);
    resultLabel->setWordWrap(true);
    resultLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    okButton = new QPushButton(u"&Tamam"_s, this);
    okButton->setObjectName(u"okButton"_s);
    okButton->setDefault(true);
    exitButton = new QPushButton(u"Çı&kış"_s, this);
    exitButton->setObjectName(u"exitButton"_s);
    okButton->setMinimumWidth(100);
    exitButton->setMinimumWidth(100);

    auto *texts = new QVBoxLayout;
    texts->addWidget(messageLabel);
    texts->addWidget(questionLabel);
    texts->addStretch(1);
    auto *top = new QHBoxLayout;
    top->addWidget(image);
    top->addSpacing(8);
    top->addLayout(texts, 1);

    auto *folderRow = new QHBoxLayout;
    folderRow->setSpacing(2);
    folderRow->addWidget(folderEdit, 1);
    folderRow->addWidget(browseButton);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(openAfterSave);
    buttons->addStretch(1);
    buttons->addWidget(okButton);
    buttons->addWidget(exitButton);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(10);
    layout->addWidget(pathCaption);
    layout->addLayout(folderRow);
    layout->addWidget(resultLabel, 1);
    layout->addSpacing(6);
    layout->addLayout(buttons);

    // The width is fixed at 480 and the height leaves two text lines for the result label beyond
    // the layout's hint; the dialog is then centred on the available area and fitToScreen runs
    // last, after the size and position are set.
    setFixedSize(480, sizeHint().height() + resultLabel->fontMetrics().height() * 2);
    move(availableArea(this).center() - rect().center());
    fitToScreen(this);

    connect(browseButton, &QToolButton::clicked, this, &ExportDialog::browse);
    connect(okButton, &QPushButton::clicked, this, [this] { save(); });
    connect(exitButton, &QPushButton::clicked, this, &QDialog::reject);
}

ExportDialog *ExportDialog::exportList(QWidget *parent, ExportKind kind, const MemTable &list,
                                       MemTable &memexcel)
{
    // When filling fails the error is shown and no dialog is made; the caller gets null.
    const Status filled = excelegonder(kind, list, memexcel);
    if (!filled) {
        Dialogs::message(parent, filled.error().fullText(), u"Hata"_s, MessageIcon::Critical);
        return nullptr;
    }
    auto *dialog = new ExportDialog(kind, &memexcel, parent);
    // open() shows the dialog window-modal and returns at once; it deletes itself when closed, so
    // the returned pointer holds only until then.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

void ExportDialog::browse()
{
    const QString chosen = Dialogs::existingFolder(this, u"Gönder"_s, folderEdit->text());
    // A cancelled folder dialog returns empty, leaving the box as it was.
    if (!chosen.isEmpty())
        folderEdit->setText(QDir::toNativeSeparators(chosen));
}

bool ExportDialog::save()
{
    // Surrounding spaces are dropped, so a box holding only spaces counts as empty.
    const QString folder = folderEdit->text().trimmed();
    if (folder.isEmpty()) {
        Dialogs::message(this, u"Dosyanın Kayıt Edileceği Yolu Seçiniz"_s, u"UYARI"_s,
                         MessageIcon::Information);
        return false;
    }
    // The overwrite check looks at the base name for this kind plus ".xlsx" in that folder; the
    // path actually written comes back from writeExcelWorkbook.
    m_dosyaadi = exportBaseName(m_durum);
    // The workbook of an earlier export may hold the accountant's own edits: replaced only when they say so.
    const QString target =
        QDir(QDir::fromNativeSeparators(folder)).filePath(m_dosyaadi + QStringLiteral(".xlsx"));
    // Declining the overwrite returns false with nothing written.
    if (QFileInfo(target).isFile() &&
        !Dialogs::question(this,
                           u"%1 zaten var. Üzerine yazılsın mı?"_s.arg(QDir::toNativeSeparators(target)),
                           u"Uyarı"_s, MessageIcon::Question))
        return false;

    // The cursor is restored before any message so that it is not shown with the wait cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const Result<QString> written =
        writeExcelWorkbook(*m_memexcel, QDir::fromNativeSeparators(folder), m_durum);
    QApplication::restoreOverrideCursor();
    if (!written) {
        // Cleared so that the text of an earlier successful save does not stay beside the error.
        resultLabel->clear();
        Dialogs::message(this, written.error().fullText(), u"Hata"_s, MessageIcon::Critical);
        return false;
    }
    // Stored only after a successful write, and as typed in the box, which lastFolder offers the
    // next time.
    UserState::setText(u"excel/klasor"_s, folder);
    const QString shown = QDir::toNativeSeparators(written.value());
    resultLabel->setText(u"Kaydedildi: %1 (%2 satır)"_s.arg(shown).arg(m_memexcel->rowCount()));
    // Emitted before the open attempt; a file that cannot be opened only brings a warning, and
    // save still returns true.
    emit saved(written.value());
    if (openAfterSave->isChecked() && !Desktop::openFile(written.value()))
        Dialogs::message(this, u"Dosya kaydedildi ancak açılamadı: %1"_s.arg(shown), u"UYARI"_s,
                         MessageIcon::Warning);
    return true;
}

} // namespace efatura::gui
