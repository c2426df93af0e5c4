#pragma once

#include "integrator/Ticket.h"

#include <QChar>
#include <QCoroTask>
#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>

class QPushButton;
class QTabWidget;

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

    QTabWidget *pages;
    GidecekFaturalarPage *gidecekFaturalar;
    GelenFaturalarPage *gelenFaturalar;
    GidenFaturalarPage *gidenFaturalar;
    SorguPage *sorgu;
    QWidget *durum;                // a page whose tab is never shown
    QPushButton *parametersButton; // "Parametreler", at the corner of the tab bar

    // The rows a figure of the day at a glance stands for.
    enum class DayRows { Queue, LateQueue, Unresolved, Failed, ToAnswer, Overdue, SentToday };
    // Opens the page of those rows, lists it over the dates they need and shows only them. The queue is
    // listed from `queueFrom` to `queueTo` (its oldest and newest invoice); `failed` holds the reasons of
    // the failed sends by E_ID, which the rows show.
    QCoro::Task<> showDayRows(DayRows rows, QDate today, QDate queueFrom, QDate queueTo,
                              QHash<QString, QString> failed);

    // The state of the first opening: type "Tümü", the queue and sent lists on today, the incoming
    // list on the current month, the first page active.
    void presetForFirstOpening(const QDate &today);

    // Hands each page its grid layout file from the program folder, when the file exists, to restore
    // the grid from. Returns the files handed over.
    QStringList restoreGridLayouts(const QString &programFolder);
    const QStringList &restoredLayoutFiles() const { return m_restoredLayouts; }
    // Writes each page's grid layout (columns, order, widths, visibility, sort, filters) to its file, as
    // the row-number column's header does: when the window is put away and when the program ends, so
    // the next start finds the lists as they were left. Returns the errors, one line each.
    QStringList saveGridLayouts();

    // The integrator client `webservis` with the `ticket` it keeps, shared by the list pages and their
    // row actions (copies of the cache share the one ticket).
    integrator::TicketCache &webservis() { return m_webservis; }
    QString ticket() const { return m_webservis.ticket(); }
    // Forgets the ticket; the next call signs in with the account and endpoint in force now.
    void dropTicket();

    // Outcome of the "Pdf Kayıt" dialog (the old program's "1" after "Kaydet", "0" after "Vazgeç").
    enum class PdfKayit { Yok, Kaydet, Vazgec };
    PdfKayit pdfkayitdurum() const { return m_pdfkayitdurum; }
    const QString &pdfkayityol() const { return m_pdfkayityol; }
    void setPdfKayit(PdfKayit durum, const QString &yol);
    void clearPdfKayit() { setPdfKayit(PdfKayit::Yok, QString()); }

    // Goes to the next (1) or previous (-1) page of the tab bar, round the end, skipping hidden pages.
    void stepPage(int step);

signals:
    // Esc, a "Çıkış" button or the close box: the window is to be put away, not destroyed.
    void closeRequested();
    // "Parametreler" in this window.
    void parametersRequested();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // The focus is in this window (or nowhere): the window's shortcuts apply.
    bool ownsFocus() const;

    integrator::TicketCache m_webservis;
    PdfKayit m_pdfkayitdurum = PdfKayit::Yok;
    QString m_pdfkayityol;
    QStringList m_restoredLayouts;
    bool m_layoutErrorShown = false;
};

} // namespace efatura::gui
