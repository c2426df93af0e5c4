/*
 * Builds the main window, in which a command page and an MDI area share one grid cell, and only
 * one of the two is visible at a time. The command page holds the sidebar buttons and the
 * scrolling day panel. The MDI area holds the working window, which is created once, minimised
 * when closed, and brought back on the next open. A status bar shows the firm, the user, the
 * database and the integrator, and is refreshed when the parameters dialog finishes. Closing the
 * working window or the program while a send run is active first asks the user. It then defers the
 * action through a single-shot connection to the page's sendFinished.
 */
#include "Anafrm.h"

#include "DayPanel.h"
#include "common/Clock.h"
#include "common/Routines.h"
#include "data/DataModule1.h"
#include "einvoice/Efaturafrm.h"
#include "einvoice/GidecekFaturalarPage.h"
#include "settings/Parametrelerfrm.h"
#include "widgets/Dialogs.h"
#include "widgets/ScreenFit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace efatura::gui {

Anafrm::Anafrm(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("TAnafrm"));
    setWindowTitle(QStringLiteral("Zelmar Yazılım E-Fatura Yönetim Sistemi"));
    // Shown maximised; where the window system does not maximise, still whole on the screen.
    fitToScreen(this, QSize(1200, 800));

    auto *central = new QWidget(this);
    auto *stack = new QGridLayout(central);
    stack->setContentsMargins(0, 0, 0, 0);

    mdiArea = new QMdiArea(central);
    mdiArea->setObjectName(QStringLiteral("mdiArea"));
    mdiArea->setVisible(false);
    // Both widgets sit in cell 0,0 and overlay each other. showCommandPage switches which one is
    // visible.
    stack->addWidget(mdiArea, 0, 0);

    commandPages = new QStackedWidget(central);
    commandPages->setObjectName(QStringLiteral("commandPages"));
    stack->addWidget(commandPages, 0, 0);

    auto *commands = new QWidget(commandPages);
    commands->setObjectName(QStringLiteral("commandPage"));
    auto *page = new QHBoxLayout(commands);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto *sidebar = new QFrame(commands);
    sidebar->setObjectName(QStringLiteral("commandBar"));
    sidebar->setStyleSheet(
        QStringLiteral("QFrame#commandBar { background: #ffffff; border-right: 1px solid #dde3ea; }"));
    page->addWidget(sidebar);
    // The day's work fills the rest; on a small screen it scrolls rather than cut figures off.
    auto *dayScroll = new QScrollArea(commands);
    dayScroll->setObjectName(QStringLiteral("dayScroll"));
    dayScroll->setWidgetResizable(true);
    dayScroll->setFrameShape(QFrame::NoFrame);
    dayPanel = new DayPanel;
    dayScroll->setWidget(dayPanel);
    page->addWidget(dayScroll, 1);
    auto *column = new QVBoxLayout(sidebar);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    const auto addButton = [&](const QString &name, const QString &text, QStyle::StandardPixmap icon) {
        auto *button = new QPushButton(style()->standardIcon(icon), text, sidebar);
        button->setObjectName(name);
        button->setFixedSize(161, 40);
        column->addWidget(button, 0, Qt::AlignLeft);
        return button;
    };
    sendInvoicesButton = addButton(QStringLiteral("sendInvoicesButton"), QStringLiteral("&Fatura Gönder"),
                                   QStyle::SP_FileDialogDetailedView);
    parametersButton = addButton(QStringLiteral("parametersButton"), QStringLiteral("&Parametreler"),
                                 QStyle::SP_FileDialogInfoView);
    exitButton =
        addButton(QStringLiteral("exitButton"), QStringLiteral("Çı&kış"), QStyle::SP_DialogCloseButton);
    column->addStretch(1);
    commandPages->addWidget(commands);
    auto *second = new QWidget(commandPages);
    second->setObjectName(QStringLiteral("workPage"));
    commandPages->addWidget(second);
    commandPages->setCurrentIndex(0);

    setCentralWidget(central);

    // Who works where: the firm, the user, the company database and the integrator, always in sight.
    const auto addStatus = [this](const QString &name) {
        auto *label = new QLabel(statusBar());
        label->setObjectName(name);
        label->setContentsMargins(6, 0, 6, 0);
        statusBar()->addPermanentWidget(label);
        return label;
    };
    statusBar()->setObjectName(QStringLiteral("statusBar"));
    firmaDurum = addStatus(QStringLiteral("firmaDurum"));
    kullaniciDurum = addStatus(QStringLiteral("kullaniciDurum"));
    veritabaniDurum = addStatus(QStringLiteral("veritabaniDurum"));
    entegratorDurum = addStatus(QStringLiteral("entegratorDurum"));
    // This fills the labels once from DataModule1 at construction. It runs again only after the
    // parameters dialog finishes.
    refreshStatusBar();

    connect(sendInvoicesButton, &QPushButton::clicked, this, &Anafrm::openEfaturafrm);
    connect(parametersButton, &QPushButton::clicked, this, &Anafrm::openParametrelerfrm);
    connect(exitButton, &QPushButton::clicked, this, &Anafrm::exitProgram);
    // The target is passed on as an int and cast to Efaturafrm::DayRows in openDayRows. The two
    // enums must keep the same numbering.
    connect(dayPanel, &DayPanel::open, this, [this](DayPanel::Target target) { openDayRows(int(target)); });
}

Anafrm::~Anafrm() = default;

void Anafrm::refreshStatusBar()
{
    const DataModule1 &dm = DataModule1::instance();
    const QString firm = dm.sqlbilgiler.text(QStringLiteral("E_FIRMA_ADI")).simplified();
    const QString user =
        dm.sqlkullanici.rowCount() > 0 ? dm.sqlkullanici.text(0, QStringLiteral("KULLANICI_ADI")) : QString();
    const Settings::Database &db = dm.settings.database;
    const QUrl endpoint(dm.settings.integrator.endpoint);
    firmaDurum->setText(QStringLiteral("Firma: %1").arg(firm.isEmpty() ? QStringLiteral("-") : firm));
    kullaniciDurum->setText(QStringLiteral("Kullanıcı: %1").arg(user.isEmpty() ? QStringLiteral("-") : user));
    veritabaniDurum->setText(QStringLiteral("Veritabanı: %1 (%2:%3)").arg(db.name, db.host).arg(db.port));
    // The integrator label shows the endpoint's host. When the endpoint has no host, for example a
    // malformed URL, the whole shown URL is used instead. The tooltip always carries the full URL.
    entegratorDurum->setText(
        QStringLiteral("Entegratör: %1")
            .arg(endpoint.host().isEmpty() ? shownUrl(dm.settings.integrator.endpoint) : endpoint.host()));
    entegratorDurum->setToolTip(shownUrl(dm.settings.integrator.endpoint));
}

Efaturafrm *Anafrm::efaturafrm() const
{
    return m_efaturafrm;
}

QMdiSubWindow *Anafrm::efaturaSubWindow() const
{
    return m_efaturaSubWindow;
}

Parametrelerfrm *Anafrm::parametrelerfrm() const
{
    return m_parametrelerfrm;
}

void Anafrm::showCommandPage(bool visible)
{
    commandPages->setVisible(visible);
    mdiArea->setVisible(!visible);
    // Back from the working window the figures have likely changed.
    if (visible && m_shownOnce)
        dayPanel->refresh();
}

void Anafrm::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shownOnce) {
        m_shownOnce = true;
        // Shown first, then filled in as the figures arrive.
        QTimer::singleShot(0, dayPanel, [panel = QPointer<DayPanel>(dayPanel)] {
            if (panel)
                panel->refresh();
        });
    }
}

void Anafrm::openDayRows(int target)
{
    const day::DayFigures figures = dayPanel->figures();
    QHash<QString, QString> failed;
    if (figures.failed)
        for (const day::FailedSend &f : *figures.failed)
            failed.insert(f.eId, f.reason);
    // An invalid figures date falls back to the clock's today. Without queue figures, the oldest
    // and newest dates are passed as invalid QDates.
    const QDate today = figures.date.isValid() ? figures.date : Clock::today();
    // This is called first so that m_efaturafrm exists before showDayRows is called on it.
    openEfaturafrm();
    m_efaturafrm->showDayRows(static_cast<Efaturafrm::DayRows>(target), today,
                              figures.queue ? figures.queue->oldest : QDate(),
                              figures.queue ? figures.queue->newest : QDate(), failed);
}

void Anafrm::openEfaturafrm()
{
    showCommandPage(false);
    // The working window is built, its grid layouts restored and its first-opening preset applied
    // only once. Later opens keep its state and just return to the first page.
    if (!m_efaturafrm) {
        auto *window = new Efaturafrm;
        m_efaturafrm = window;
        m_efaturaSubWindow = mdiArea->addSubWindow(window);
        window->restoreGridLayouts(DataModule1::instance().programPath(QString()));
        window->presetForFirstOpening(Clock::today());
        connect(window, &Efaturafrm::closeRequested, this, &Anafrm::efaturafrmCloseRequested);
        connect(window, &Efaturafrm::parametersRequested, this, &Anafrm::openParametrelerfrm);
    } else {
        m_efaturafrm->pages->setCurrentIndex(0);
    }
    m_efaturaSubWindow->showMaximized();
    m_efaturafrm->setFocus();
}

bool Anafrm::sending() const
{
    // With no working window yet, no run can be active.
    return m_efaturafrm && m_efaturafrm->gidecekFaturalar->sending();
}

// Callers reach this only after sending() is true, so m_efaturafrm is set. A No returns false, and
// nothing is stopped or connected.
bool Anafrm::stopSendFirst(const QString &what, std::function<void()> then)
{
    if (!Dialogs::question(
            this,
            QStringLiteral("Faturalar gönderiliyor. Gönderimdeki fatura tamamlanıp sonucu "
                           "kaydedildikten sonra gönderim durdurulacak ve %1. Devam edilsin mi?")
                .arg(what),
            QStringLiteral("Gönderim sürüyor"), MessageIcon::Question))
        return false;
    GidecekFaturalarPage *page = m_efaturafrm->gidecekFaturalar;
    // The single-shot connection is made before requestStop, so a run that ends at once still
    // calls `then`, and calls it exactly once.
    connect(page, &GidecekFaturalarPage::sendFinished, this, std::move(then), Qt::SingleShotConnection);
    page->requestStop();
    return true;
}

void Anafrm::efaturafrmCloseRequested()
{
    if (!m_efaturaSubWindow)
        return;
    if (sending()) {
        // Said No: the window stays; said Yes: it goes once the run has ended.
        if (!m_efaturafrm->gidecekFaturalar->isStopping())
            stopSendFirst(QStringLiteral("pencere kapatılacak"), [this] { efaturafrmCloseRequested(); });
        return;
    }
    // The sub-window is minimised rather than closed, so openEfaturafrm can bring the same window
    // back. The command page returns once it is the only sub-window.
    m_efaturaSubWindow->showMinimized();
    if (mdiArea->subWindowList().size() <= 1)
        showCommandPage(true);
}

void Anafrm::openParametrelerfrm()
{
    // From the working window while the window is open already: the same one comes forward.
    if (m_parametrelerfrm && m_parametrelerfrm->isVisible()) {
        m_parametrelerfrm->raise();
        m_parametrelerfrm->activateWindow();
        return;
    }
    DataModule1 &dm = DataModule1::instance();
    // The parameters are reloaded from the database before the dialog opens. If the reload fails,
    // a message is shown and no dialog is opened.
    if (const Status reloaded = dm.reloadParameters(); !reloaded) {
        Dialogs::message(this, reloaded.error().message, QString(), MessageIcon::Critical);
        return;
    }
    auto *window = new Parametrelerfrm(this);
    m_parametrelerfrm = window;
    // A changed integrator account drops the working window's ticket, so its next call renews the
    // ticket with the new account.
    connect(window, &Parametrelerfrm::integratorAccountChanged, this, [this] {
        if (m_efaturafrm)
            m_efaturafrm->dropTicket();
    });
    // A new firm name shows at once.
    connect(window, &QDialog::finished, this, &Anafrm::refreshStatusBar);
    window->open();
}

void Anafrm::exitProgram()
{
    // Repeated exit requests are ignored while an accepted stop is waiting for the run to end.
    if (m_exitPending)
        return;
    if (sending()) {
        // A No leaves the run going.
        m_exitPending = stopSendFirst(QStringLiteral("program kapatılacak"), [] { QApplication::quit(); });
        return;
    }
    QApplication::quit();
}

void Anafrm::closeEvent(QCloseEvent *event)
{
    if (sending()) {
        // A close during a run is refused and routed through exitProgram, so the same question is
        // asked and quitting waits for the run to end.
        event->ignore();
        exitProgram();
        return;
    }
    QMainWindow::closeEvent(event);
}

} // namespace efatura::gui
