#pragma once

#include "data/ParameterRecord.h"

#include <QString>

// Which of the four send operations an invoice goes out with, and with what fixed values.
namespace efatura::sendplan {

enum class Operation {
    Invoice,                  // SendBase64StringInvoice
    InvoiceWithTemplateCode,  // SendBase64StringInvoiceWithTemplateCode
    EArchive,                 // SendBase64StringEArchiveData
    EArchiveWithTemplateCode, // SendBase64StringEArchiveDataWithTemplateCode
};

struct Plan {
    Operation operation = Operation::EArchive;
    QString fileType;     // "Ubl" for the plain operations, "UBL" with a template code
    QString mapCode;      // "" for the plain operations, "-1" with a template code
    QString templateCode; // the row's prefix; only sent with the template-code operations
    bool efatura() const
    {
        return operation == Operation::Invoice || operation == Operation::InvoiceWithTemplateCode;
    }
};

QString operationName(Operation op);

// PREFIX_BASLIK of a working row: the main prefixes for PERSONEL_KODU exactly "0", the second pair
// for anything else (empty and "00" included).
QString prefixFor(const ParameterRecord &params, const QString &personelKodu, bool efatura);

// The operation follows the kind; whether the template-code form is used depends only on whether the
// parameter record's prefix for that kind is set, not on the row's own prefix.
Plan planFor(const ParameterRecord &params, bool efatura, const QString &rowPrefix);

} // namespace efatura::sendplan
