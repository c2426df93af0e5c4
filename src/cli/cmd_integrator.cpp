// Integrator commands of their own: "ticket" and the buyer check ("Sorgu Ekranı"). The account comes from
// the parameter record of the company database (E_KULLANICIKODU, E_KULLANICIADI, E_PAROLA); the service
// address from the installation settings.
//
// With --json the output is one JSON document whose keys are the service's element names. Exit codes:
// 0 success, 1 the service said no (ServiceResult Error, a SOAP fault, no ticket), 2 usage or transport.
#include "Command.h"
#include "ServiceJson.h"
#include "integrator/Ticket.h"
#include "workflows/BuyerCheck.h"

using namespace Qt::Literals::StringLiterals;

namespace efatura::cli {

namespace {

QCoro::Task<int> ticketCommand(Context &ctx)
{
    ArgReader args(ctx.args);
    if (!args.positional().isEmpty() || !args.unknownOption().isEmpty())
        co_return ctx.usage(u"Kullanım: efatura-cli ticket"_s);
    if (const Status connected = ctx.connectDatabase(); !connected)
        co_return ctx.fail(connected.error());
    integrator::TicketCache cache;
    const Result<QString> ticket = co_await cache.obtain();
    if (!ticket)
        co_return ctx.fail(ticket.error());
    if (ticket->isEmpty())
        co_return ctx.fail(integrator::noTicketError());
    // The ticket itself is a secret of the session; only its being granted is told.
    const QString corporate = cache.credentials().CorporateCode;
    if (ctx.json)
        co_return ctx.printJson({{u"granted"_s, true}, {u"CorporateCode"_s, corporate}});
    ctx.out << u"Entegratörden bilet alındı (%1)."_s.arg(corporate) << '\n';
    co_return Success;
}

QCoro::Task<int> checkBuyerCommand(Context &ctx)
{
    ArgReader args(ctx.args);
    // Without --date the check asks about today, by the program's clock.
    const Result<QDate> date = readDateOption(args, u"date"_s, QDate());
    const QStringList rest = args.positional();
    if (rest.size() != 1 || !args.unknownOption().isEmpty())
        co_return ctx.usage(u"Kullanım: efatura-cli check-buyer VKN|TCKN [--date GG.AA.YYYY]"_s);
    if (!date)
        co_return ctx.usage(date.error().message);
    // A number that cannot be a tax or identity number is refused before the service is asked, as on
    // the page.
    if (const Status valid = checkBuyerNumber(rest.first()); !valid)
        co_return ctx.usage(valid.error().message);
    if (const Status connected = ctx.connectDatabase(); !connected)
        co_return ctx.fail(connected.error());

    const Result<BuyerCheck> check =
        co_await checkBuyer(rest.first(), integrator::TicketCache(), date.value());
    if (!check)
        co_return ctx.fail(check.error());
    if (check->serviceError)
        co_return ctx.refused(check->errorCode, check->serviceResultDescription, toJson(check->answer));
    if (ctx.json)
        co_return ctx.printJson(toJson(check->answer));
    ctx.out << check->verdict() << '\n';
    if (check->hasEntry)
        ctx.out << u"Tip: "_s << check->type << '\n'
                << u"Etiket: "_s << check->alias << '\n'
                << u"Ünvan: "_s << check->name << '\n';
    co_return Success;
}

} // namespace

EFATURA_CLI_COMMAND({u"ticket"_s, u"ticket"_s, u"Entegratörden oturum bileti alır (bileti yazmaz)"_s,
                     ticketCommand});
EFATURA_CLI_COMMAND({u"check-buyer"_s, u"check-buyer VKN|TCKN [--date D]"_s,
                     u"Alıcının e-Fatura kullanıcısı olup olmadığını sorar"_s, checkBuyerCommand});

} // namespace efatura::cli
