#pragma once

#include "EfaturaPage.h"

class QComboBox;
class QDateEdit;
class QPushButton;

namespace efatura::gui {

// "Gönderilecek Faturalar": the queue of invoices to send.
class GidecekFaturalarPage : public EfaturaPage {
    Q_OBJECT
public:
    explicit GidecekFaturalarPage(Efaturafrm *window);

    QString gridLayoutFile() const override { return QStringLiteral("e_gidecekfaturalar.INI"); }

    QDateEdit *cxDateEdit1; // start
    QDateEdit *cxDateEdit2; // end
    QComboBox *cxComboBox1; // "Fatura Türü"
    QPushButton *cxButton1; // "Çıkış"
};

} // namespace efatura::gui
