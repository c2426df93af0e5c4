/*
 * Picks which of four send operations an invoice uses and the fixed values that go with it.
 * `prefixFor` gives a working row its prefix from the parameter record. `planFor` then derives the
 * operation, file type, map code and template code from the invoice's kind and the record's main
 * prefix for that kind.
 */
#include "SendPlan.h"

using namespace Qt::Literals::StringLiterals;

namespace efatura::sendplan {

QString operationName(Operation op)
{
    switch (op) {
    case Operation::Invoice:
        return u"SendBase64StringInvoice"_s;
    case Operation::InvoiceWithTemplateCode:
        return u"SendBase64StringInvoiceWithTemplateCode"_s;
    case Operation::EArchive:
        return u"SendBase64StringEArchiveData"_s;
    case Operation::EArchiveWithTemplateCode:
        return u"SendBase64StringEArchiveDataWithTemplateCode"_s;
    }
    // Reached only for a value outside the four enumerators; callers get an empty name.
    return QString();
}

QString prefixFor(const ParameterRecord &params, const QString &personelKodu, bool efatura)
{
    // Only the exact text "0" picks the main prefixes; "00", " 0" or an empty code take the second
    // pair.
    const bool main = personelKodu == u"0"_s;
    if (efatura)
        return params.text(main ? u"PREFIX_EFATURA"_s : u"PREFIX_EFATURA_G"_s);
    return params.text(main ? u"PREFIX_EARSIV"_s : u"PREFIX_EARSIV_G"_s);
}

Plan planFor(const ParameterRecord &params, bool efatura, const QString &rowPrefix)
{
    Plan plan;
    const bool withTemplate = !params.text(efatura ? u"PREFIX_EFATURA"_s : u"PREFIX_EARSIV"_s).isEmpty();
    if (efatura)
        plan.operation = withTemplate ? Operation::InvoiceWithTemplateCode : Operation::Invoice;
    else
        plan.operation = withTemplate ? Operation::EArchiveWithTemplateCode : Operation::EArchive;
    // The case of "UBL" differs between the two forms and goes out as written.
    plan.fileType = withTemplate ? u"UBL"_s : u"Ubl"_s;
    plan.mapCode = withTemplate ? u"-1"_s : QString();
    plan.templateCode = withTemplate ? rowPrefix : QString();
    return plan;
}

} // namespace efatura::sendplan
