#pragma once

#include "common/Result.h"
#include "integrator/Ticket.h"
#include "workflows/SentInvoices.h"

#include <QCoroTask>
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace efatura::gui {

class ViewerEngine;

// The viewer `Tefaturagosterfrm` ("Görünüm"): one sent document as the integrator renders it in HTML,
// and the two confirmations that act on a sent document, mailing it (to the customer or to an address the
// user gives) and cancelling it.
// Created for each use and shown window-modal; it keeps its own integrator client and ticket.
//
//     co_await Efaturagosterfrm::run(parent, document, Efaturagosterfrm::Goster);
class Efaturagosterfrm : public QDialog {
    Q_OBJECT

public:
    // `istek`, the request the viewer was opened for (the old program's "0", "1" and "2").
    enum Istek { Goster = 0, Mail = 1, Iptal = 2 };

    explicit Efaturagosterfrm(QWidget *parent = nullptr);
    ~Efaturagosterfrm() override;

    // Opens a viewer for the request and finishes when it has closed. "Görüntüle" fetches the document
    // first and shows the window only when there is something to show.
    static QCoro::Task<> run(QWidget *parent, SentDocument document, Istek request);

    // Takes the list row's values and shows the request's page.
    void setRequest(const SentDocument &document, Istek request);

    // "EVET" on a question page (or, for "Görüntüle", at once): runs the request named by `istek`.
    // For "0", true when the document is on screen.
    QCoro::Task<bool> evetClick();
    // "Yazdır": the shown document on the default printer, without a print dialog.
    QCoro::Task<> yazdirClick();

    bool busy() const { return m_busy; }
    const SentDocument &document() const { return m_document; }

    // The fields the opener sets; the document's values as texts.
    Istek istek = Goster;
    QString Profileid;
    QString UUID;
    QString Partyname;
    QString InvoiceId;
    QString ChargeTotalAmount; // shown in "Fatura Tutarı", Turkish form
    QString TaxTotalAmount;

    integrator::TicketCache webservis; // the viewer's own client and ticket
    QString kayityol;                  // the program folder
    QString pdfyol;                    // the e-Fatura PDF that was mailed
    QString dosyaadi;                  // its attachment name

    QStackedWidget *pages;
    QWidget *belgeSayfasi; // the document page
    QWidget *iptalSayfasi; // the cancel question
    QWidget *mailSayfasi;  // the mail question
    QWidget *browser;      // the HTML view (a QWebEngineView from the viewer plugin), or why there is none
    QLabel *lbl_dosyaadi2;
    QLabel *lbl_dosyaboyutu2;
    QLabel *lbl_faturasahibi2;
    QLabel *lbl_musteriadi2;
    QLabel *lbl_faturano2;
    QLabel *lbl_faturatutari2;
    QPushButton *yazdirButton; // "Yazdır"
    QPushButton *cikisButton;  // "Çıkış"
    QPushButton *iptalEvet;    // "EVET" on the cancel page
    QPushButton *iptalCikis;   // "ÇIKIŞ"
    QPushButton *mailEvet;     // "EVET" on the mail page
    QPushButton *mailCikis;    // "ÇIKIŞ"
    QLineEdit *mailRecipient;  // the address the mail goes to: the customer's, or another typed in
    QLabel *mailInvoice;       // the document
    QLabel *iptalFatura;       // the document on the cancel page
    QLabel *statusLabel;       // what runs now

signals:
    // A request has ended, whatever its outcome (for tests).
    void requestFinished();
    // The browser has finished loading the shown document.
    void documentLoaded(bool ok);
    // The shown document has gone to the printer, or could not.
    void printFinished(bool ok);

private:
    QWidget *buildDocumentPage();
    QWidget *buildQuestionPage(const QString &question, QPushButton **yes, QPushButton **no, bool mail);
    void setBusy(bool busy, const QString &status = QString());
    void showError(const Error &error, const QString &opening = QString());
    void showFolderFailures(const QStringList &failures);
    SentOptions options() const;
    // The document as questions and results name it: number, buyer, amount.
    QString invoice() const;

    QCoro::Task<bool> showRequest();
    QCoro::Task<> mailRequest();
    QCoro::Task<> cancelRequest();

    SentDocument m_document;
    bool m_busy = false;
    ViewerEngine *m_engine = nullptr; // null when the viewer plugin could not be loaded
    QString m_engineError;
};

} // namespace efatura::gui
