#include "SorguPage.h"

#include "widgets/Dialogs.h"
#include "workflows/BuyerCheck.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

namespace efatura::gui {

namespace {

// The window's fixed picture for a registered buyer: a green seal with a tick.
QPixmap registeredPicture()
{
    const int size = 64;
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2e, 0x9d, 0x4f));
    p.drawEllipse(QRectF(2, 2, size - 4, size - 4));
    QPainterPath tick;
    tick.moveTo(17, 33);
    tick.lineTo(28, 44);
    tick.lineTo(47, 22);
    p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
    return pixmap;
}

} // namespace

SorguPage::SorguPage(Efaturafrm *window) : EfaturaPage(window, QStringLiteral("SorguPage"))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    auto *panel = new QFrame(this);
    panel->setObjectName(u"cxGroupBox1"_s);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFixedHeight(102);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(12, 8, 12, 8);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    auto *caption = new QLabel(u"T.C veya Vergi Kimlik Numarası"_s, panel);
    cxTextEdit1 = new QLineEdit(panel);
    cxTextEdit1->setObjectName(u"cxTextEdit1"_s);
    cxTextEdit1->setFixedWidth(242);
    cxTextEdit1->setMaxLength(50);
    cxButton14 = new QPushButton(u"Faturaları &Listele"_s, panel);
    cxButton14->setObjectName(u"cxButton14"_s);
    cxButton14->setFixedWidth(242);
    column->addWidget(caption);
    column->addWidget(cxTextEdit1);
    column->addWidget(cxButton14);
    row->addLayout(column);
    row->addSpacing(16);
    cxImage1 = new QLabel(panel);
    cxImage1->setObjectName(u"cxImage1"_s);
    cxImage1->setPixmap(registeredPicture());
    cxImage1->setFixedSize(72, 72);
    cxImage1->setAlignment(Qt::AlignCenter);
    cxImage1->hide();
    row->addWidget(cxImage1);
    row->addStretch(1);
    layout->addWidget(panel);

    cxLabel7 = new QLabel(this);
    cxLabel7->setObjectName(u"cxLabel7"_s);
    QFont bold = cxLabel7->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    cxLabel7->setFont(bold);
    cxLabel7->setAlignment(Qt::AlignCenter);
    cxLabel7->setFixedWidth(169);
    // The answer lines up with the box above it.
    auto *answer = new QVBoxLayout;
    answer->setContentsMargins(13, 8, 0, 0);
    answer->setSpacing(4);
    answer->addWidget(cxLabel7);
    answer->addSpacing(4);
    for (QLabel **label : {&cxLabel8, &cxLabel9, &cxLabel10}) {
        *label = new QLabel(this);
        (*label)->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Room for the dots of "Ö" and "İ", which some fonts draw above their ascent.
        (*label)->setMinimumHeight((*label)->fontMetrics().height() + 4);
        (*label)->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        answer->addWidget(*label);
    }
    layout->addLayout(answer);
    cxLabel8->setObjectName(u"cxLabel8"_s);
    cxLabel9->setObjectName(u"cxLabel9"_s);
    cxLabel10->setObjectName(u"cxLabel10"_s);
    layout->addStretch(1);

    connect(cxButton14, &QPushButton::clicked, this, [this] { cxButton14Click(); });
    connect(cxTextEdit1, &QLineEdit::returnPressed, this, [this] { cxButton14Click(); });
    listOnF5(cxButton14);
}

void SorguPage::clearAnswer()
{
    cxImage1->hide();
    cxLabel7->clear();
    cxLabel8->clear();
    cxLabel9->clear();
    cxLabel10->clear();
}

void SorguPage::activated()
{
    cxTextEdit1->clear();
    cxTextEdit1->setFocus();
    cxImage1->hide();
    cxLabel7->clear();
}

QCoro::Task<> SorguPage::cxButton14Click()
{
    if (m_busy)
        co_return;
    // A number that cannot be one is not sent: the integrator's answer to it would pass for a verdict.
    if (const Status valid = checkBuyerNumber(cxTextEdit1->text()); !valid) {
        clearAnswer();
        Dialogs::message(this, valid.error().message, u"UYARI"_s, MessageIcon::Warning);
        cxTextEdit1->setFocus();
        cxTextEdit1->selectAll();
        co_return;
    }
    m_busy = true;
    cxButton14->setEnabled(false);
    QPointer<SorguPage> self(this);
    Result<BuyerCheck> check = co_await checkBuyer(cxTextEdit1->text(), integrator::TicketCache());
    if (!self)
        co_return;
    m_busy = false;
    cxButton14->setEnabled(true);
    if (!check) {
        // No ticket or no answer: the page stays as it was.
        Dialogs::message(this, check.error().fullText());
        co_return;
    }
    // An answer whose result is Error says nothing about the buyer: it is a failed check, not a verdict.
    if (check->serviceError) {
        clearAnswer();
        const QString said = check->serviceResultDescription.trimmed();
        Dialogs::message(this,
                         said.isEmpty() ? u"Sorgu yapılamadı: entegratör hata bildirdi."_s
                                        : u"Sorgu yapılamadı. Entegratörün yanıtı: %1"_s.arg(said),
                         u"Hata"_s, MessageIcon::Critical);
        co_return;
    }
    // An answer without entries says nothing about type, alias or name: the labels are cleared
    // rather than left showing the previous buyer.
    cxLabel8->setText(check->type);
    cxLabel9->setText(check->alias);
    cxLabel10->setText(check->name);
    cxImage1->setVisible(check->registered);
    cxLabel7->setText(check->verdict());
    cxLabel7->show();
}

} // namespace efatura::gui
