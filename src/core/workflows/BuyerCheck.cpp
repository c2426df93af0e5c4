#include "BuyerCheck.h"

#include "QueueListing.h"
#include "common/Clock.h"

using namespace Qt::Literals::StringLiterals;

namespace efatura {

QString BuyerCheck::verdict() const
{
    return registered ? u"E-Fatura Müşteri"_s : u"E-Arşiv Müşteri"_s;
}

QCoro::Task<Result<BuyerCheck>> checkBuyer(QString number, integrator::TicketCache tickets, QDate today)
{
    const QString id = number.trimmed();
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
    if (!answer->CustomerInfoList.isEmpty()) {
        const auto &first = answer->CustomerInfoList.first();
        check.hasEntry = true;
        check.registered = first.IsExist;
        check.type = first.Type_;
        check.alias = first.Alias;
        check.name = first.Name_;
    }
    co_return check;
}

} // namespace efatura
