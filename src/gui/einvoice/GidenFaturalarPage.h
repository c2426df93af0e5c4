#pragma once

#include "EfaturaPage.h"

class QComboBox;
class QDateEdit;
class QPushButton;

namespace efatura::gui {

// "Gönderilen Faturalar": the documents the firm has sent, as the integrator lists them.
class GidenFaturalarPage : public EfaturaPage {
    Q_OBJECT
public:
    explicit GidenFaturalarPage(Efaturafrm *window);

    QString gridLayoutFile() const override { return QStringLiteral("e_gidenfaturalar.INI"); }

    QDateEdit *cxDateEdit3; // start
    QDateEdit *cxDateEdit4; // end
    QComboBox *cxComboBox2; // "Fatura Türü"
    QPushButton *cxButton6; // "Çıkış"
};

} // namespace efatura::gui
