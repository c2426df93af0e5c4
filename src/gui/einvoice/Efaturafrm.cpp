#include "Efaturafrm.h"

#include "GelenFaturalarPage.h"
#include "GidecekFaturalarPage.h"
#include "GidenFaturalarPage.h"
#include "SorguPage.h"
#include "common/Files.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace efatura::gui {

Efaturafrm::Efaturafrm(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Tefaturafrm"));
    setWindowTitle(QStringLiteral("E-FATURA"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    cxPageControl1 = new QTabWidget(this);
    cxPageControl1->setObjectName(QStringLiteral("cxPageControl1"));
    cxPageControl1->setDocumentMode(true);
    layout->addWidget(cxPageControl1);

    gidecekFaturalar = new GidecekFaturalarPage(this);
    gelenFaturalar = new GelenFaturalarPage(this);
    gidenFaturalar = new GidenFaturalarPage(this);
    sorgu = new SorguPage(this);
    durum = new QWidget;
    durum->setObjectName(QStringLiteral("Durum"));
    cxPageControl1->addTab(gidecekFaturalar, QStringLiteral("Gönderilecek Faturalar"));
    cxPageControl1->addTab(gelenFaturalar, QStringLiteral(" Gelen Faturalar   "));
    cxPageControl1->addTab(gidenFaturalar, QStringLiteral("Gönderilen Faturalar"));
    cxPageControl1->addTab(sorgu, QStringLiteral("Sorgu Ekranı"));
    cxPageControl1->addTab(durum, QStringLiteral("Durum"));
    cxPageControl1->setTabVisible(cxPageControl1->indexOf(durum), false);

    for (EfaturaPage *page :
         {static_cast<EfaturaPage *>(gidecekFaturalar), static_cast<EfaturaPage *>(gelenFaturalar),
          static_cast<EfaturaPage *>(gidenFaturalar), static_cast<EfaturaPage *>(sorgu)})
        connect(page, &EfaturaPage::exitRequested, this, &QWidget::close);
    connect(cxPageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        if (auto *page = qobject_cast<EfaturaPage *>(cxPageControl1->widget(index)))
            page->activated();
    });
}

Efaturafrm::~Efaturafrm() = default;

void Efaturafrm::presetForFirstOpening(const QDate &today)
{
    gidecekFaturalar->cxComboBox1->setCurrentIndex(2);
    gidecekFaturalar->cxDateEdit1->setDate(today);
    gidecekFaturalar->cxDateEdit2->setDate(today);
    gidenFaturalar->cxDateEdit3->setDate(today);
    gidenFaturalar->cxDateEdit4->setDate(today);
    const QDate first(today.year(), today.month(), 1);
    gelenFaturalar->cxDateEdit5->setDate(first);
    gelenFaturalar->cxDateEdit6->setDate(first.addDays(today.daysInMonth() - 1));
    cxPageControl1->setCurrentIndex(0);
}

QStringList Efaturafrm::restoreGridLayouts(const QString &programFolder)
{
    QStringList restored;
    for (EfaturaPage *page :
         {static_cast<EfaturaPage *>(gelenFaturalar), static_cast<EfaturaPage *>(gidecekFaturalar),
          static_cast<EfaturaPage *>(gidenFaturalar)}) {
        const QString file = page->gridLayoutFile();
        if (file.isEmpty())
            continue;
        const QString path = joinPath(programFolder, file);
        if (!QFileInfo::exists(path))
            continue;
        page->restoreGridLayout(path);
        restored.append(path);
    }
    m_restoredLayouts = restored;
    return restored;
}

void Efaturafrm::dropTicket()
{
    m_webservis = integrator::TicketCache();
}

void Efaturafrm::setPdfKayit(QChar durum, const QString &yol)
{
    m_pdfkayitdurum = durum;
    m_pdfkayityol = yol;
}

void Efaturafrm::closeEvent(QCloseEvent *event)
{
    event->ignore();
    emit closeRequested();
}

void Efaturafrm::keyPressEvent(QKeyEvent *event)
{
    // Esc that no control of the pages wanted closes the window.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Efaturafrm::showEvent(QShowEvent *event)
{
    cxPageControl1->setTabVisible(cxPageControl1->indexOf(durum), false);
    QWidget::showEvent(event);
}

} // namespace efatura::gui
