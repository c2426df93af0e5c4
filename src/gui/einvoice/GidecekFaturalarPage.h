#pragma once

#include "EfaturaPage.h"
#include "data/MemTable.h"
#include "workflows/SendJournal.h"

#include <QCoroTask>
#include <QHash>

#include <functional>

class QComboBox;
class QDateEdit;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace efatura::gui {

class DataGrid;

// "Gönderilecek Faturalar": the queue of invoices to send, the listing, the selection, "SİL" and the
// send run with its progress and Cancel.
class GidecekFaturalarPage : public EfaturaPage {
    Q_OBJECT
public:
    explicit GidecekFaturalarPage(Efaturafrm *window);
    ~GidecekFaturalarPage() override;

    QString gridLayoutFile() const override { return QStringLiteral("e_gidecekfaturalar.INI"); }
    bool restoreGridLayout(const QString &path) override;

    // The page's operations, also for tests: each finishes when its work is done.
    QCoro::Task<> listInvoices(); // "Faturaları Listele"
    QCoro::Task<> sendInvoices(); // "Gönder"
    QCoro::Task<> checkClick();   // "Kontrol Et": the ticked invoices against the schema and GİB's rules
    void selectAll();             // "Tümünü Seç": the rows the grid's filter shows
    void unselectAll();           // "Tüm Seçimleri Kaldır": every row
    void deleteRow(int row);      // "SİL" on a row of hafizaliste

    bool busy() const { return m_busy; }
    // A send run is under way.
    bool sending() const { return m_sending; }
    // Stops the run before its next invoice, as "İptal" does; the invoice under way ends with its
    // outcome recorded.
    void requestStop();
    bool isStopping() const { return m_sending && m_cancel; }
    // The DURUM texts of rows whose send is under way or not recorded.
    static bool isUnderWay(const QString &durum);
    // Shows in "Kontrol Sonucu" why the rows (by E_ID) could not be sent; the next listing clears it.
    void markFailed(const QHash<QString, QString> &reasons);

    QDateEdit *fromDate;      // start
    QDateEdit *toDate;        // end
    QComboBox *kindCombo;     // "Fatura Türü": shows the rows of one kind, or all of them
    QPushButton *listButton;  // "Faturaları Listele"
    QPushButton *sendButton;  // "Gönder"
    QPushButton *checkButton; // "Kontrol Et"
    QToolButton *selectAllButton;
    QToolButton *unselectAllButton;
    DataGrid *queueGrid;
    QPlainTextEdit *messages;
    QLabel *statusLabel;       // the rows listed and shown, the ticked ones and their sum
    QPushButton *exitButton;   // "Çıkış"
    QProgressBar *progressBar; // "n / N" during a send run
    QPushButton *cancelButton; // "İptal"

    MemTable hafizaliste;

    // The rows the kind in "Fatura Türü" lets through; the others stay in the list, hidden.
    void applyKindFilter();
    // The line under the tools: how many rows are listed and shown, how many ticked and their total.
    void updateCounts();

signals:
    // A send run has ended, its account given.
    void sendFinished();

private:
    void setBusy(bool busy, const QString &what = QString());
    // Busy with a long run that "İptal" stops before its next invoice (a send or a check).
    void startStoppable(const QString &what);
    void addMemoLine(const QString &line);
    // What a run reports to the progress bar: the counts in `format`, the invoice in hand as tooltip.
    std::function<void(int, int, const QString &)> progressUpdates(const QString &format);
    SendJournal journal() const;

    bool m_busy = false;
    bool m_cancel = false;
    bool m_sending = false;
};

} // namespace efatura::gui
