#pragma once

#include <QMainWindow>
#include <QPointer>

#include <functional>

class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QPushButton;
class QStackedWidget;

namespace efatura::gui {

class DayPanel;
class Efaturafrm;
class Parametrelerfrm;

// The main window `TAnafrm`: a page of three commands and the day at a glance over a multiple-document
// area. While the command page is shown it covers the whole area, so the working window is seen only while
// it is hidden. A figure of the day opens the working window on its rows.
class Anafrm : public QMainWindow {
    Q_OBJECT
public:
    explicit Anafrm(QWidget *parent = nullptr);
    ~Anafrm() override;

    QStackedWidget *commandPages;
    QPushButton *sendInvoicesButton; // "Fatura Gönder"
    QPushButton *parametersButton;   // "Parametreler"
    QPushButton *exitButton;         // "Çıkış"
    DayPanel *dayPanel;
    QMdiArea *mdiArea;
    QLabel *firmaDurum;      // status bar: the firm
    QLabel *kullaniciDurum;  // the signed-in user
    QLabel *veritabaniDurum; // the company database
    QLabel *entegratorDurum; // the integrator's service

    // The status bar from the parameter record, the user and the settings as they are now.
    void refreshStatusBar();

    // The working window once "Fatura Gönder" has created it, else null.
    Efaturafrm *efaturafrm() const;
    QMdiSubWindow *efaturaSubWindow() const;
    // The parameters window while it is open, else null.
    Parametrelerfrm *parametrelerfrm() const;

    // An exit or a close asked for during a send run waits for the invoice under way.
    bool exitPending() const { return m_exitPending; }

public slots:
    void openEfaturafrm();
    void openParametrelerfrm();
    void exitProgram();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void showCommandPage(bool visible);
    void efaturafrmCloseRequested();
    void openDayRows(int target);
    // During a send run: asks, and on Yes stops the run after the invoice under way and calls `then` once
    // it has ended. False when the user said No.
    bool stopSendFirst(const QString &what, std::function<void()> then);
    bool sending() const;

    QPointer<Efaturafrm> m_efaturafrm;
    QPointer<QMdiSubWindow> m_efaturaSubWindow;
    QPointer<Parametrelerfrm> m_parametrelerfrm;
    bool m_exitPending = false;
    bool m_shownOnce = false;
};

} // namespace efatura::gui
