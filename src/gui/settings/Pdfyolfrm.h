#pragma once

#include <QCoroTask>
#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;

namespace efatura::gui {

class ButtonEdit;
class Efaturafrm;

// The "Pdf Kayıt" dialog `Tpdfyolfrm`: asks for the folder a document's PDF goes to. Its outcome is
// written into the working window (`pdfkayitdurum`, `pdfkayityol`).
class Pdfyolfrm : public QDialog {
    Q_OBJECT
public:
    Pdfyolfrm(Efaturafrm *window, QWidget *parent = nullptr);

    // Starts from a cleared outcome (so an earlier "Kaydet" never answers for this document), shows
    // the dialog modally and finishes when it has closed. The outcome is then in the window.
    static QCoro::Task<> ask(Efaturafrm *window, QWidget *parent = nullptr);

    QString yer; // the destination named by the caller: "efatura"
    ButtonEdit *folderEdit;
    QPushButton *saveButton;   // "Kaydet"
    QPushButton *cancelButton; // "Vazgeç"

public slots:
    void save();
    void cancel();

private:
    QPointer<Efaturafrm> m_window;
};

} // namespace efatura::gui
