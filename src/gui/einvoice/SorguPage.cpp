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
    panel->setObjectName(u"queryPanel"_s);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setFixedHeight(102);
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(12, 8, 12, 8);
    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    auto *caption = new QLabel(u"T.C veya Vergi Kimlik Numarası"_s, panel);
    taxIdEdit = new QLineEdit(panel);
    taxIdEdit->setObjectName(u"taxIdEdit"_s);
    taxIdEdit->setFixedWidth(242);
    taxIdEdit->setMaxLength(50);
    queryButton = new QPushButton(u"Faturaları &Listele"_s, panel);
    queryButton->setObjectName(u"queryButton"_s);
    queryButton->setFixedWidth(242);
    column->addWidget(caption);
    column->addWidget(taxIdEdit);
    column->addWidget(queryButton);
    row->addLayout(column);
    row->addSpacing(16);
    verdictImage = new QLabel(panel);
    verdictImage->setObjectName(u"verdictImage"_s);
    verdictImage->setPixmap(registeredPicture());
    verdictImage->setFixedSize(72, 72);
    verdictImage->setAlignment(Qt::AlignCenter);
    verdictImage->hide();
    row->addWidget(verdictImage);
    row->addStretch(1);
    layout->addWidget(panel);

    verdictLabel = new QLabel(this);
    verdictLabel->setObjectName(u"verdictLabel"_s);
    QFont bold = verdictLabel->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    verdictLabel->setFont(bold);
    verdictLabel->setAlignment(Qt::AlignCenter);
    verdictLabel->setFixedWidth(169);
    // The answer lines up with the box above it.
    auto *answer = new QVBoxLayout;
    answer->setContentsMargins(13, 8, 0, 0);
    answer->setSpacing(4);
    answer->addWidget(verdictLabel);
    answer->addSpacing(4);
    for (QLabel **label : {&typeLabel, &aliasLabel, &nameLabel}) {
        *label = new QLabel(this);
        (*label)->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Room for the dots of "Ö" and "İ", which some fonts draw above their ascent.
        (*label)->setMinimumHeight((*label)->fontMetrics().height() + 4);
        (*label)->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        answer->addWidget(*label);
    }
    layout->addLayout(answer);
    typeLabel->setObjectName(u"typeLabel"_s);
    aliasLabel->setObjectName(u"aliasLabel"_s);
    nameLabel->setObjectName(u"nameLabel"_s);
    layout->addStretch(1);

    connect(queryButton, &QPushButton::clicked, this, [this] { queryBuyer(); });
    connect(taxIdEdit, &QLineEdit::returnPressed, this, [this] { queryBuyer(); });
    listOnF5(queryButton);
}

void SorguPage::clearAnswer()
{
    verdictImage->hide();
    verdictLabel->clear();
    typeLabel->clear();
    aliasLabel->clear();
    nameLabel->clear();
}

void SorguPage::activated()
{
    taxIdEdit->clear();
    taxIdEdit->setFocus();
    verdictImage->hide();
    verdictLabel->clear();
}

QCoro::Task<> SorguPage::queryBuyer()
{
    if (m_busy)
        co_return;
    // A number that cannot be one is not sent: the integrator's answer to it would pass for a verdict.
    if (const Status valid = checkBuyerNumber(taxIdEdit->text()); !valid) {
        clearAnswer();
        Dialogs::message(this, valid.error().message, u"UYARI"_s, MessageIcon::Warning);
        taxIdEdit->setFocus();
        taxIdEdit->selectAll();
        co_return;
    }
    m_busy = true;
    queryButton->setEnabled(false);
    QPointer<SorguPage> self(this);
    Result<BuyerCheck> check = co_await checkBuyer(taxIdEdit->text(), integrator::TicketCache());
    if (!self)
        co_return;
    m_busy = false;
    queryButton->setEnabled(true);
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
    typeLabel->setText(check->type);
    aliasLabel->setText(check->alias);
    nameLabel->setText(check->name);
    verdictImage->setVisible(check->registered);
    verdictLabel->setText(check->verdict());
    verdictLabel->show();
}

} // namespace efatura::gui
