#pragma once

#include "EfaturaPage.h"

#include <QCoroTask>

class QLabel;
class QLineEdit;
class QPushButton;

namespace efatura::gui {

// "Sorgu Ekranı": asks the integrator whether a tax or identity number is a registered e-invoice user.
class SorguPage : public EfaturaPage {
    Q_OBJECT
public:
    explicit SorguPage(Efaturafrm *window);

    // Entering the page: an empty box with the focus, no picture, no verdict.
    void activated() override;
    // The check; finishes when the answer is shown.
    QCoro::Task<> queryBuyer();

    QLineEdit *taxIdEdit;
    QPushButton *queryButton;
    QLabel *verdictImage;
    QLabel *verdictLabel; // the verdict
    QLabel *typeLabel;    // registration type
    QLabel *aliasLabel;   // alias
    QLabel *nameLabel;    // name

private:
    // No picture, no verdict, no type, alias or name: nothing that could pass for an answer.
    void clearAnswer();

    bool m_busy = false;
};

} // namespace efatura::gui
