#include "GidenFaturalarPage.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>

namespace efatura::gui {

GidenFaturalarPage::GidenFaturalarPage(Efaturafrm *window)
    : EfaturaPage(window, QStringLiteral("GidenFaturalarPage"))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    QHBoxLayout *tools = nullptr;
    addToolPanel(layout, &tools);

    cxDateEdit3 = createDateEdit(QStringLiteral("cxDateEdit3"));
    cxDateEdit4 = createDateEdit(QStringLiteral("cxDateEdit4"));
    cxComboBox2 = new QComboBox(this);
    cxComboBox2->setObjectName(QStringLiteral("cxComboBox2"));
    cxComboBox2->addItems({QStringLiteral("e-Arşiv"), QStringLiteral("e-Fatura")});
    cxComboBox2->setMinimumWidth(100);

    tools->addWidget(new QLabel(QStringLiteral("Başlangıç Tarihi :"), this));
    tools->addWidget(cxDateEdit3);
    tools->addSpacing(8);
    tools->addWidget(new QLabel(QStringLiteral("Bitiş Tarihi :"), this));
    tools->addWidget(cxDateEdit4);
    tools->addSpacing(8);
    tools->addWidget(new QLabel(QStringLiteral("Fatura Türü"), this));
    tools->addWidget(cxComboBox2);
    tools->addStretch(1);

    layout->addStretch(1);
    cxButton6 = addExitBar(layout, QStringLiteral("cxButton6"));
}

} // namespace efatura::gui
