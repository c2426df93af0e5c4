#pragma once

#include "common/Result.h"
#include "integrator/IntegrationTypes.h"
#include "integrator/Ticket.h"

#include <QCoroTask>
#include <QDate>
#include <QString>

namespace efatura {

// The "Sorgu Ekranı" check: is this tax or identity number a registered e-invoice user today?
struct BuyerCheck {
    bool hasEntry = false;   // the answer carried at least one entry; the labels show the first
    bool registered = false; // "E-Fatura Müşteri"; otherwise "E-Arşiv Müşteri"
    QString type;
    QString alias;
    QString name;
    QString serviceResultDescription; // for an answer whose ServiceResult was Error
    int errorCode = 0;
    bool serviceError = false;
    integrator::EInvoiceCustomerListResult answer; // the whole answer, every entry, as the service gave it

    QString verdict() const;
};

// Whether a typed number can be asked about at all: ten digits of a tax number (VKN) or eleven of an
// identity number (TCKN), blanks around it ignored, with their check digits. The error says which.
Status checkBuyerNumber(const QString &number);

// The number is sent as typed, blanks around it removed; the date is `today` (the program's clock when
// invalid) at 00:00:00. A new ticket for each check; no ticket gives the error "Entegratör Firmadan Onay
// Alınamadı".
QCoro::Task<Result<BuyerCheck>> checkBuyer(QString number, integrator::TicketCache tickets, QDate today = {});

} // namespace efatura
