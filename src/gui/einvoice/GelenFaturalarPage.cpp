#include "GelenFaturalarPage.h"

#include <QBoxLayout>
#include <QDateEdit>
#include <QLabel>

namespace efatura::gui {

GelenFaturalarPage::GelenFaturalarPage(Efaturafrm *window)
    : EfaturaPage(window, QStringLiteral("GelenFaturalarPage"))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    QHBoxLayout *tools = nullptr;
    addToolPanel(layout, &tools);

    cxDateEdit5 = createDateEdit(QStringLiteral("cxDateEdit5"));
    cxDateEdit6 = createDateEdit(QStringLiteral("cxDateEdit6"));
    tools->addWidget(new QLabel(QStringLiteral("Başlangıç Tarihi :"), this));
    tools->addWidget(cxDateEdit5);
    tools->addSpacing(8);
    tools->addWidget(new QLabel(QStringLiteral("Bitiş Tarihi :"), this));
    tools->addWidget(cxDateEdit6);
    tools->addStretch(1);

    layout->addStretch(1);
    exitButton = addExitBar(layout, QStringLiteral("cxButtonGelenCikis"));
}

} // namespace efatura::gui
