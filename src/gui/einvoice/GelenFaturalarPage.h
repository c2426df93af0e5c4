#pragma once

#include "EfaturaPage.h"

class QDateEdit;
class QPushButton;

namespace efatura::gui {

// " Gelen Faturalar   ": invoices other firms sent to this one.
class GelenFaturalarPage : public EfaturaPage {
    Q_OBJECT
public:
    explicit GelenFaturalarPage(Efaturafrm *window);

    QString gridLayoutFile() const override { return QStringLiteral("e_gelenfaturalar.INI"); }

    QDateEdit *cxDateEdit5;  // start
    QDateEdit *cxDateEdit6;  // end
    QPushButton *exitButton; // "Çıkış"
};

} // namespace efatura::gui
