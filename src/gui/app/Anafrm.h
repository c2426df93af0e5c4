#pragma once

#include <QMainWindow>
#include <QPointer>

class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QPushButton;
class QStackedWidget;

namespace efatura::gui {

class Efaturafrm;
class Parametrelerfrm;

// The main window `TAnafrm`: a page of three commands over a multiple-document area. While the
// command page is shown it covers the whole area, so the working window is seen only while it is hidden.
class Anafrm : public QMainWindow {
    Q_OBJECT
public:
    explicit Anafrm(QWidget *parent = nullptr);
    ~Anafrm() override;

    QStackedWidget *commandPages;
    QPushButton *sendInvoicesButton; // "Fatura Gönder"
    QPushButton *parametersButton;   // "Parametreler"
    QPushButton *exitButton;         // "Çıkış"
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

public slots:
    void openEfaturafrm();
    void openParametrelerfrm();
    void exitProgram();

private:
    void showCommandPage(bool visible);
    void efaturafrmCloseRequested();

    QPointer<Efaturafrm> m_efaturafrm;
    QPointer<QMdiSubWindow> m_efaturaSubWindow;
    QPointer<Parametrelerfrm> m_parametrelerfrm;
};

} // namespace efatura::gui
