#pragma once

#include "data/MemTable.h"
#include "workflows/ExcelExport.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace efatura::gui {

// "Dışarı Aktar": asks for the folder of the workbook and writes the journal lines there.
//
// Both list pages export the same way:
//
//     ExportDialog::exportList(this, ExportKind::Incoming, hafizagelen, memexcel);
//
// which fills memexcel from the list (telling the user which rows could not be read, if any) and
// opens the dialog window-modal. "Tamam" writes <folder>/GelenFaturalar.xlsx or GidenFaturalar.xlsx
// and, when "Kayıttan sonra aç" is ticked, hands the file to the desktop's spreadsheet program. The
// dialog stays open after "Tamam"; "Çıkış" and Esc close it.
class ExportDialog : public QDialog {
    Q_OBJECT
public:
    // `memexcel` must outlive the dialog.
    ExportDialog(ExportKind durum, const MemTable *memexcel, QWidget *parent = nullptr);

    // Fills memexcel and opens the dialog (deleted when closed). Returns the dialog, or nullptr when the
    // list could not be turned into journal lines (the user was told why).
    static ExportDialog *exportList(QWidget *parent, ExportKind kind, const MemTable &list,
                                    MemTable &memexcel);

    ExportKind durum() const { return m_durum; }
    // The workbook's base name, set by "Tamam".
    const QString &dosyaadi() const { return m_dosyaadi; }

    QLabel *messageLabel;  // "Liste Excel'e Gönderilecek"
    QLabel *questionLabel; // "Devam Etmek İstiyormusunuz ?"
    QLineEdit *folderEdit;
    QToolButton *browseButton;
    QCheckBox *openAfterSave; // "Kayıttan sonra aç"
    QPushButton *okButton;    // "Tamam"
    QPushButton *exitButton;  // "Çıkış"
    QLabel *resultLabel;      // where the last workbook went

    // "Tamam". True when the workbook was written.
    bool save();

signals:
    void saved(const QString &path);

private:
    void browse();

    ExportKind m_durum;
    const MemTable *m_memexcel;
    QString m_dosyaadi;
};

} // namespace efatura::gui
