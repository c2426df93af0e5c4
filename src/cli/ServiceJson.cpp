#include "ServiceJson.h"

#include "integrator/SoapCodec.h"

#include <QJsonArray>

using namespace Qt::Literals::StringLiterals;
using namespace efatura::integrator;

namespace efatura::cli {

namespace {

QJsonValue dateTimeValue(const QDateTime &t)
{
    return t.isValid() ? QJsonValue(wire::dateTime(t)) : QJsonValue(QJsonValue::Null);
}

} // namespace

QJsonObject answerJson(const ServiceAnswer &a)
{
    return {{u"ServiceResult"_s, toString(a.ServiceResult)},
            {u"ServiceResultDescription"_s, a.ServiceResultDescription},
            {u"ErrorCode"_s, a.ErrorCode}};
}

QJsonObject toJson(const EInvoiceCustomerListResult &r)
{
    QJsonObject o = answerJson(r);
    QJsonArray list;
    for (const EInvoiceCustomerResult &c : r.CustomerInfoList)
        list.append(QJsonObject{{u"TaxIdOrPersonalId"_s, c.TaxIdOrPersonalId},
                                {u"Alias"_s, c.Alias},
                                {u"Type"_s, c.Type_},
                                {u"Name"_s, c.Name_},
                                {u"RegisterTime"_s, dateTimeValue(c.RegisterTime)},
                                {u"IsExist"_s, c.IsExist},
                                {u"AliasCreateDate"_s, dateTimeValue(c.AliasCreateDate)},
                                {u"FirstCreationTime"_s, dateTimeValue(c.FirstCreationTime)}});
    o.insert(u"CustomerInfoList"_s, list);
    return o;
}

QJsonObject toJson(const InvoiceInfoResult &r)
{
    QJsonObject o = answerJson(r);
    QJsonArray options;
    for (const InvoiceOption &x : r.Options)
        options.append(QJsonObject{{u"index"_s, x.index_}, {u"Key"_s, x.Key}, {u"Value"_s, x.Value}});
    o.insert(u"Options"_s, options);
    o.insert(u"UUID"_s, r.UUID);
    o.insert(u"InvoiceId"_s, r.InvoiceId);
    o.insert(u"StatusDescription"_s, r.StatusDescription);
    o.insert(u"StatusCode"_s, r.StatusCode);
    o.insert(u"Invoicetypecode"_s, r.Invoicetypecode);
    o.insert(u"Sendertaxid"_s, r.Sendertaxid);
    o.insert(u"Receivertaxid"_s, r.Receivertaxid);
    o.insert(u"Profileid"_s, r.Profileid);
    o.insert(u"Payableamount"_s, r.Payableamount);
    o.insert(u"Issuedate"_s, dateTimeValue(r.Issuedate));
    o.insert(u"Issuetime"_s, dateTimeValue(r.Issuetime));
    o.insert(u"Partyname"_s, r.Partyname);
    o.insert(u"ReceiverPostBoxName"_s, r.ReceiverPostBoxName);
    o.insert(u"SenderPostBoxName"_s, r.SenderPostBoxName);
    o.insert(u"DocumentCurrency"_s, r.DocumentCurrency);
    o.insert(u"AllowanceTotalAmount"_s, r.AllowanceTotalAmount);
    o.insert(u"ChargeTotalAmount"_s, r.ChargeTotalAmount);
    o.insert(u"TaxTotalAmount"_s, r.TaxTotalAmount);
    o.insert(u"PaymentDueDate"_s, dateTimeValue(r.PaymentDueDate));
    o.insert(u"OrderReferenceNo"_s, r.OrderReferenceNo);
    o.insert(u"SendingType"_s, r.SendingType);
    o.insert(u"PaymentMeans"_s, r.PaymentMeans);
    o.insert(u"ReferenceNo"_s, r.ReferenceNo);
    o.insert(u"Createdate"_s, dateTimeValue(r.Createdate));
    o.insert(u"Direction"_s, toString(r.Direction));
    o.insert(u"BranchNo"_s, r.BranchNo);
    o.insert(u"BranchName"_s, r.BranchName);
    return o;
}

} // namespace efatura::cli
