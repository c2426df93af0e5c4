#pragma once

#include <QChar>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

class QTabWidget;

namespace efatura {
class IntegratorClient;
}

namespace efatura::gui {

class GelenFaturalarPage;
class GidecekFaturalarPage;
class GidenFaturalarPage;
class SorguPage;

// The working window `Tefaturafrm` ("E-FATURA"): hosts the four pages and keeps what they share.
// It is created once per run; closing it only minimises it (the main window decides how).
class Efaturafrm : public QWidget {
    Q_OBJECT
public:
    explicit Efaturafrm(QWidget *parent = nullptr);
    ~Efaturafrm() override;

    QTabWidget *cxPageControl1;
    GidecekFaturalarPage *gidecekFaturalar;
    GelenFaturalarPage *gelenFaturalar;
    GidenFaturalarPage *gidenFaturalar;
    SorguPage *sorgu;
    QWidget *durum; // a page whose tab is never shown

    // The state of the first opening: type "Tümü", the queue and sent lists on today, the incoming
    // list on the current month, the first page active.
    void presetForFirstOpening(const QDate &today);

    // Hands each page its grid layout file from the program folder, when the file exists, to restore
    // the grid from. Returns the files handed over.
    QStringList restoreGridLayouts(const QString &programFolder);
    const QStringList &restoredLayoutFiles() const { return m_restoredLayouts; }

    // The integrator client `webservis` and its cached `ticket`, shared by the list pages and their
    // row actions.
    const std::shared_ptr<IntegratorClient> &webservis() const { return m_webservis; }
    void setWebservis(std::shared_ptr<IntegratorClient> client) { m_webservis = std::move(client); }
    const QString &ticket() const { return m_ticket; }
    void setTicket(const QString &ticket) { m_ticket = ticket; }
    // Forgets the ticket and the client, so the next call signs in with the current account.
    void dropTicket();

    // Outcome of the "Pdf Kayıt" dialog: "1" after "Kaydet", "0" after "Vazgeç", NUL when cleared.
    QChar pdfkayitdurum() const { return m_pdfkayitdurum; }
    const QString &pdfkayityol() const { return m_pdfkayityol; }
    void setPdfKayit(QChar durum, const QString &yol);
    void clearPdfKayit() { setPdfKayit(QChar(), QString()); }

signals:
    // Esc, a "Çıkış" button or the close box: the window is to be put away, not destroyed.
    void closeRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    std::shared_ptr<IntegratorClient> m_webservis;
    QString m_ticket;
    QChar m_pdfkayitdurum;
    QString m_pdfkayityol;
    QStringList m_restoredLayouts;
};

} // namespace efatura::gui
