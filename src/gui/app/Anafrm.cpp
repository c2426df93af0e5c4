#include "Anafrm.h"

#include "common/Clock.h"
#include "data/DataModule1.h"
#include "einvoice/Efaturafrm.h"
#include "settings/Parametrelerfrm.h"
#include "widgets/Dialogs.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace efatura::gui {

Anafrm::Anafrm(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("TAnafrm"));
    setWindowTitle(QStringLiteral("Zelmar Yazılım E-Fatura Yönetim Sistemi"));
    resize(1200, 800);

    auto *central = new QWidget(this);
    auto *stack = new QGridLayout(central);
    stack->setContentsMargins(0, 0, 0, 0);

    mdiArea = new QMdiArea(central);
    mdiArea->setObjectName(QStringLiteral("mdiArea"));
    mdiArea->setVisible(false);
    stack->addWidget(mdiArea, 0, 0);

    cxPageControl1 = new QStackedWidget(central);
    cxPageControl1->setObjectName(QStringLiteral("cxPageControl1"));
    stack->addWidget(cxPageControl1, 0, 0);

    auto *commands = new QWidget(cxPageControl1);
    commands->setObjectName(QStringLiteral("cxTabSheet1"));
    auto *page = new QHBoxLayout(commands);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto *sidebar = new QFrame(commands);
    sidebar->setObjectName(QStringLiteral("commandBar"));
    sidebar->setStyleSheet(
        QStringLiteral("QFrame#commandBar { background: #ffffff; border-right: 1px solid #dde3ea; }"));
    page->addWidget(sidebar);
    page->addStretch(1);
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
    cxButton1 = addButton(QStringLiteral("cxButton1"), QStringLiteral("Fatura Gönder"),
                          QStyle::SP_FileDialogDetailedView);
    cxButton2 =
        addButton(QStringLiteral("cxButton2"), QStringLiteral("Parametreler"), QStyle::SP_FileDialogInfoView);
    cxButton3 = addButton(QStringLiteral("cxButton3"), QStringLiteral("Çıkış"), QStyle::SP_DialogCloseButton);
    column->addStretch(1);
    cxPageControl1->addWidget(commands);
    auto *second = new QWidget(cxPageControl1);
    second->setObjectName(QStringLiteral("cxTabSheet2"));
    cxPageControl1->addWidget(second);
    cxPageControl1->setCurrentIndex(0);

    setCentralWidget(central);

    connect(cxButton1, &QPushButton::clicked, this, &Anafrm::cxButton1Click);
    connect(cxButton2, &QPushButton::clicked, this, &Anafrm::cxButton2Click);
    connect(cxButton3, &QPushButton::clicked, this, &Anafrm::cxButton3Click);
}

Anafrm::~Anafrm() = default;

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
    cxPageControl1->setVisible(visible);
    mdiArea->setVisible(!visible);
}

void Anafrm::cxButton1Click()
{
    showCommandPage(false);
    if (!m_efaturafrm) {
        auto *window = new Efaturafrm;
        m_efaturafrm = window;
        m_efaturaSubWindow = mdiArea->addSubWindow(window);
        window->restoreGridLayouts(DataModule1::instance().programPath(QString()));
        window->presetForFirstOpening(Clock::today());
        connect(window, &Efaturafrm::closeRequested, this, &Anafrm::efaturafrmCloseRequested);
    } else {
        m_efaturafrm->cxPageControl1->setCurrentIndex(0);
    }
    m_efaturaSubWindow->showMaximized();
    m_efaturafrm->setFocus();
}

void Anafrm::efaturafrmCloseRequested()
{
    if (!m_efaturaSubWindow)
        return;
    m_efaturaSubWindow->showMinimized();
    if (mdiArea->subWindowList().size() <= 1)
        showCommandPage(true);
}

void Anafrm::cxButton2Click()
{
    DataModule1 &dm = DataModule1::instance();
    if (const Status reloaded = dm.reloadParameters(); !reloaded) {
        Dialogs::message(this, reloaded.error().message, QString(), MessageIcon::Critical);
        return;
    }
    auto *window = new Parametrelerfrm(this);
    m_parametrelerfrm = window;
    connect(window, &Parametrelerfrm::integratorAccountChanged, this, [this] {
        if (m_efaturafrm)
            m_efaturafrm->dropTicket();
    });
    window->open();
}

void Anafrm::cxButton3Click()
{
    QApplication::quit();
}

} // namespace efatura::gui
