#pragma once

#include "EfaturaPage.h"

namespace efatura::gui {

// "Sorgu Ekranı": asks the integrator whether a tax or identity number is a registered e-invoice user.
class SorguPage : public EfaturaPage {
    Q_OBJECT
public:
    explicit SorguPage(Efaturafrm *window);
};

} // namespace efatura::gui
