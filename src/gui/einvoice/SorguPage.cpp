#include "SorguPage.h"

#include <QVBoxLayout>

namespace efatura::gui {

SorguPage::SorguPage(Efaturafrm *window) : EfaturaPage(window, QStringLiteral("SorguPage"))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addStretch(1);
}

} // namespace efatura::gui
