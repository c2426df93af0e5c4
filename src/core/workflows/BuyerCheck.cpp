/*
 * Checks a typed tax or identity number locally, then asks the integration service whether it
 * belongs to a registered e-invoice user on a given day. checkBuyerNumber looks only at shape and
 * check digits, and returns an empty Status when the number may be sent. checkBuyer does not
 * validate the number itself. It obtains a ticket, runs the query through the same cache, and
 * copies the first entry of the answer into a BuyerCheck while keeping the whole answer. verdict
 * turns the registered flag into the label shown to the user.
 */
#include "BuyerCheck.h"

#include "QueueListing.h"
#include "common/Clock.h"
#include "common/TaxIds.h"

using namespace Qt::Literals::StringLiterals;

namespace efatura {

QString BuyerCheck::verdict() const
{
    // A check with no entry has registered false, so it reads as an e-Arşiv buyer.
    return registered ? u"E-Fatura Müşteri"_s : u"E-Arşiv Müşteri"_s;
}

Status checkBuyerNumber(const QString &number)
{
    const QString id = number.trimmed();
    if (id.isEmpty())
        return makeError(ErrorKind::Input,
                         u"Lütfen T.C. Kimlik Numarasını veya Vergi Kimlik Numarasını giriniz."_s);
    bool digits = true;
    for (const QChar c : id)
        digits = digits && c >= u'0' && c <= u'9';
    // Only ASCII digits count, and the length is judged after them: "12345" fails here, as does a
    // 10-character string holding a letter.
    if (!digits || (id.size() != 10 && id.size() != 11))
        return makeError(
            ErrorKind::Input,
            u"\"%1\" geçerli bir numara değil. Vergi Kimlik Numarası 10, T.C. Kimlik Numarası 11 "
            "rakamdan oluşur."_s.arg(id));
    if (id.size() == 10 && !isValidVkn(id))
        return makeError(ErrorKind::Input,
                         u"%1 geçerli bir Vergi Kimlik Numarası değil: son hanesi tutmuyor. Lütfen numarayı "
                         "kontrol ediniz."_s.arg(id));
    if (id.size() == 11 && !isValidTckn(id))
        return makeError(
            ErrorKind::Input,
            u"%1 geçerli bir T.C. Kimlik Numarası değil: son iki hanesi tutmuyor. Lütfen numarayı "
            "kontrol ediniz."_s.arg(id));
    return {};
}

QCoro::Task<Result<BuyerCheck>> checkBuyer(QString number, integrator::TicketCache tickets, QDate today)
{
    const QString id = number.trimmed();
    // The service is asked about midnight at the start of the chosen day.
    const QDateTime at(today.isValid() ? today : Clock::today(), QTime(0, 0));
    Result<QString> ticket = co_await tickets.obtain();
    if (!ticket)
        co_return ticket.error();
    if (ticket->isEmpty())
        co_return makeError(ErrorKind::Service, noTicketForListing());
    // Named before the co_await: GCC 12 destroys the captures of a lambda temporary inside a co_await
    // expression twice.
    const auto ask = [id, at](const integrator::IntegrationClient &c, const QString &t) {
        return c.CheckCustomerTaxIdbyDate(t, id, at);
    };
    auto answer = co_await tickets.run(ask);
    if (!answer)
        co_return answer.error();
    BuyerCheck check;
    check.serviceError = !answer->successful();
    check.serviceResultDescription = answer->ServiceResultDescription;
    check.errorCode = answer->ErrorCode;
    // Only the first entry fills the labels; an error answer still fills them when it carries
    // entries.
    if (!answer->CustomerInfoList.isEmpty()) {
        const auto &first = answer->CustomerInfoList.first();
        check.hasEntry = true;
        check.registered = first.IsExist;
        check.type = first.Type_;
        check.alias = first.Alias;
        check.name = first.Name_;
    }
    // The answer is moved only after the fields above are read, because `first` refers into it.
    check.answer = std::move(answer).value();
    co_return check;
}

} // namespace efatura
