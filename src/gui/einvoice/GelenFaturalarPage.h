#pragma once

#include "EfaturaPage.h"
#include "common/Result.h"
#include "data/MemTable.h"

#include <QCoroTask>

class QDateEdit;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace efatura::gui {

class ArchiveBar;
class DataGrid;
class ExportDialog;

// " Gelen Faturalar   ": invoices other firms sent to this one, as the integrator lists them for a
// range of issue dates. Each row can be viewed as PDF, accepted once, or rejected; the list exports
// to Excel as journal lines. Nothing of the list is written to the company database.
class GelenFaturalarPage : public EfaturaPage {
    Q_OBJECT
public:
    explicit GelenFaturalarPage(Efaturafrm *window);

    QString gridLayoutFile() const override { return QStringLiteral("e_gelenfaturalar.INI"); }
    bool restoreGridLayout(const QString &path) override;

    // The buttons of the grid's button column.
    enum RowButton { Goruntule = 0, KabulEt = 1, Red = 2 };

    QDateEdit *fromDate;      // start
    QDateEdit *toDate;        // end
    QPushButton *listButton;  // "Faturaları Listele"
    QPushButton *excelButton; // "Excel' Gönder"
    ArchiveBar *archiveBar;   // "Arşivle" for the range, its progress and summary
    DataGrid *incomingGrid;
    QPlainTextEdit *messages; // outcomes of accept and reject
    QLabel *statusLabel;      // what runs now, and the last outcome
    QPushButton *exitButton;  // "Çıkış"

    MemTable hafizagelen;
    MemTable memexcel;

    // "Faturaları Listele".
    QCoro::Task<> listInvoices();
    // A row button; `row` is a row of hafizagelen.
    QCoro::Task<> rowButtonClicked(int row, int button);
    // "Excel' Gönder": the dialog, or nullptr when the list could not be turned into journal lines.
    ExportDialog *exportToExcel();

    // True while a listing or a row action runs.
    bool busy() const { return m_busy; }

signals:
    // A listing or a row action has ended (for tests and the window's status).
    void actionFinished();

private:
    void setBusy(bool busy, const QString &status = QString());
    void addMemoLine(const QString &line);
    void showError(const Error &error);

    // Lists again after an answer, so the row shows the integrator's new state (the action is still
    // busy meanwhile). Nothing changes when the list cannot be had.
    QCoro::Task<> refreshRows(QString uid);

    QCoro::Task<> view(QString uid, QString number);
    QCoro::Task<> accept(QString uid, QString invoice);
    QCoro::Task<> reject(QString uid, QString invoice, QString reason);
    // CEVAP and KALAN_GUN of the list just had.
    void markAnswers();

    bool m_busy = false;
};

} // namespace efatura::gui
