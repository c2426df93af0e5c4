#pragma once

#include "EfaturaPage.h"
#include "common/Result.h"
#include "data/MemTable.h"

#include <QCoroTask>

class QComboBox;
class QDateEdit;
class QLabel;
class QPushButton;

namespace efatura::gui {

class ArchiveBar;
class DataGrid;
class ExportDialog;

// "Gönderilen Faturalar": the documents the firm has sent, as the integrator lists them for a date
// range, e-Arşiv or e-Fatura. Each row can be viewed, mailed to the customer, saved as PDF or cancelled;
// the list exports to Excel as journal lines.
class GidenFaturalarPage : public EfaturaPage {
    Q_OBJECT
public:
    explicit GidenFaturalarPage(Efaturafrm *window);

    QString gridLayoutFile() const override { return QStringLiteral("e_gidenfaturalar.INI"); }
    bool restoreGridLayout(const QString &path) override;

    // The buttons of the grid's button column.
    enum RowButton { Goruntule = 0, MailGonder = 1, Pdf = 2, IptalEt = 3 };

    QDateEdit *fromDate;      // start
    QDateEdit *toDate;        // end
    QComboBox *kindCombo;     // "Fatura Türü": "e-Arşiv", "e-Fatura", "Tümü"
    QPushButton *listButton;  // "Faturaları Listele"
    QPushButton *excelButton; // "Excel' Gönder"
    ArchiveBar *archiveBar;   // "Arşivle" for the range, its progress and summary
    DataGrid *sentGrid;
    QLabel *statusLabel;     // what runs now, and whether the list on screen is current
    QPushButton *exitButton; // "Çıkış"

    MemTable hafizagidenfaturalar;
    MemTable memexcel;

    // "Faturaları Listele": the kind chosen in "Fatura Türü"; "Tümü" lists e-Fatura, then e-Arşiv.
    QCoro::Task<> listInvoices();
    QCoro::Task<> Gonderilen_EArsivFaturalar();
    QCoro::Task<> Gonderilen_EFaturalar();
    // A row button; `row` is a row of hafizagidenfaturalar.
    QCoro::Task<> rowButtonClicked(int row, int button);
    // "Excel' Gönder": the dialog, or nullptr when the list could not be turned into journal lines.
    ExportDialog *exportToExcel();

    // True while a listing or a row action runs.
    bool busy() const { return m_busy; }
    // False after a listing that failed: the rows on screen are those of an earlier listing.
    bool listIsCurrent() const { return m_current; }

signals:
    // A listing or a row action has ended (for tests and the window's status).
    void actionFinished();

private:
    QCoro::Task<> list(int kind);
    QCoro::Task<> savePdf(int row);
    void setBusy(bool busy, const QString &status = QString());
    void setStale(const QString &why);
    void showError(const Error &error);

    bool m_busy = false;
    bool m_current = true;
};

} // namespace efatura::gui
