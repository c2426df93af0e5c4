#include "Efaturafrm.h"

#include "GelenFaturalarPage.h"
#include "GidecekFaturalarPage.h"
#include "GidenFaturalarPage.h"
#include "SorguPage.h"
#include "common/Files.h"
#include "widgets/UserState.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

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
    // Read before the boxes change: a change of kind is remembered at once.
    const QString queueKind = UserState::text(u"gidecek/tur"_s);
    const QString sentKind = UserState::text(u"giden/tur"_s);
    gidecekFaturalar->cxComboBox1->setCurrentIndex(2);
    gidecekFaturalar->cxDateEdit1->setDate(today);
    gidecekFaturalar->cxDateEdit2->setDate(today);
    gidenFaturalar->cxDateEdit3->setDate(today);
    gidenFaturalar->cxDateEdit4->setDate(today);
    const QDate first(today.year(), today.month(), 1);
    gelenFaturalar->cxDateEdit5->setDate(first);
    gelenFaturalar->cxDateEdit6->setDate(first.addDays(today.daysInMonth() - 1));
    // What this user listed last time, where there is something remembered.
    const auto remembered = [&today](const QString &page, QDateEdit *from, QDateEdit *to) {
        if (const auto range = UserState::range(page, today)) {
            from->setDate(range->from);
            to->setDate(range->to);
        }
    };
    remembered(u"gidecek"_s, gidecekFaturalar->cxDateEdit1, gidecekFaturalar->cxDateEdit2);
    remembered(u"gelen"_s, gelenFaturalar->cxDateEdit5, gelenFaturalar->cxDateEdit6);
    remembered(u"giden"_s, gidenFaturalar->cxDateEdit3, gidenFaturalar->cxDateEdit4);
    for (const auto &[kind, combo] : {std::pair{queueKind, gidecekFaturalar->cxComboBox1},
                                      std::pair{sentKind, gidenFaturalar->cxComboBox2}})
        if (const int index = kind.isEmpty() ? -1 : combo->findText(kind); index >= 0)
            combo->setCurrentIndex(index);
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

void Efaturafrm::setPdfKayit(PdfKayit durum, const QString &yol)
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
