#pragma once

#include "data/MemTable.h"

#include <QCoroTask>
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QStandardItemModel;
class QTableView;

namespace efatura::gui {

// The login window `Tloginfrm`: signs the user in against `kullanici`, connects the company database,
// loads the parameter record and checks for a newer version first. It also hosts the new-version page.
class Loginfrm : public QDialog {
    Q_OBJECT
public:
    // How the window closed.
    enum Outcome { Cancel = 0, Ok = 1, No = 2 };

    explicit Loginfrm(QWidget *parent = nullptr);
    ~Loginfrm() override;

    // Creates the window, shows it, destroys it once closed; true exactly when the user signed in.
    static QCoro::Task<bool> Executee();

    QStackedWidget *pages;
    QWidget *loginPage;
    QWidget *newVersionPage = nullptr; // built by the first version check, with the members below

    QLineEdit *userEdit;      // user name
    QLineEdit *passwordEdit;  // password
    QPushButton *loginButton; // "Sisteme Giriş"
    QPushButton *leaveButton; // leaves without logging in
    QLabel *versionLabel;     // the program's version
    QLabel *helpImage;        // double click: help download
    QLabel *logo;             // logo; drags the window
    QLabel *titleLabel;       // "E-Fatura Bildirim Sistemi"

    QLabel *lblversiyon = nullptr;            // newest version
    QLabel *lbl_mevcut = nullptr;             // running version
    QTableView *changeList = nullptr;         // the change list
    QPushButton *updateButton = nullptr;      // "Güncelle"
    QPushButton *closeButton = nullptr;       // "Kapat"
    QPushButton *remindLaterButton = nullptr; // "Daha Sonra Hatırlat"
    MemTable hafizatablo;                     // TURU, ICERIK

    quint8 yeniversiyonvarmi = 0;
    quint8 sonrahatirlat = 0;
    quint16 V1 = 0, V2 = 0, V3 = 0, V4 = 0;

    // True while a login, a version check or a help download is running.
    bool isBusy() const { return m_busy; }

    // The login ("Sisteme Giriş", Enter in the password box).
    QCoro::Task<> login();
    // The version check ("Güncelle").
    QCoro::Task<> YeniVersiyonKontrol();
    // The help download (double click on the help picture).
    QCoro::Task<> yardimyukle();
    // Reads the program's own version into V1..V4.
    void GetBuildInfo();
    // Builds the new-version page and its members unless it is built: the first version check does.
    void ensureNewVersionPage();

signals:
    void busyChanged(bool busy);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    class Busy;
    QWidget *buildLoginPage();
    QWidget *buildNewVersionPage();
    QCoro::Task<> runVersionCheck();
    void refreshChangeList();
    void setBusy(bool busy);
    bool handlePreviewKey(QObject *watched, QKeyEvent *key);

    QStandardItemModel *m_changes = nullptr;
    bool m_busy = false;
    bool m_dragging = false;
    QPoint m_dragOffset;
};

} // namespace efatura::gui
