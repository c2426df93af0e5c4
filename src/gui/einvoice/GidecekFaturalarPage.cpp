#include "GidecekFaturalarPage.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>

namespace efatura::gui {

GidecekFaturalarPage::GidecekFaturalarPage(Efaturafrm *window)
    : EfaturaPage(window, QStringLiteral("GidecekFaturalarPage"))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    QHBoxLayout *tools = nullptr;
    addToolPanel(layout, &tools);

    cxDateEdit1 = createDateEdit(QStringLiteral("cxDateEdit1"));
    cxDateEdit2 = createDateEdit(QStringLiteral("cxDateEdit2"));
    cxComboBox1 = new QComboBox(this);
    cxComboBox1->setObjectName(QStringLiteral("cxComboBox1"));
    cxComboBox1->addItems({QStringLiteral("e-Arşiv"), QStringLiteral("e-Fatura"), QStringLiteral("Tümü")});
    cxComboBox1->setMinimumWidth(100);

    tools->addWidget(new QLabel(QStringLiteral("Başlangıç Tarihi :"), this));
    tools->addWidget(cxDateEdit1);
    tools->addSpacing(8);
    tools->addWidget(new QLabel(QStringLiteral("Bitiş Tarihi :"), this));
    tools->addWidget(cxDateEdit2);
    tools->addSpacing(8);
    tools->addWidget(new QLabel(QStringLiteral("Fatura Türü"), this));
    tools->addWidget(cxComboBox1);
    tools->addStretch(1);

    layout->addStretch(1);
    cxButton1 = addExitBar(layout, QStringLiteral("cxButton1"));
}

} // namespace efatura::gui
