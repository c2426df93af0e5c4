// Integrator commands: ticket, buyer check, sent lists, document fetches and cancel ("incoming",
// "accept" and "reject" go through the incoming-invoice workflow, in cmd_incoming.cpp). The account comes
// from the parameter record of the company database (E_KULLANICIKODU, E_KULLANICIADI, E_PAROLA); the service
// address from the installation settings.
//
// With --json the output is one JSON document whose keys are the service's element names. Exit codes:
// 0 success, 1 the service said no (ServiceResult Error, a SOAP fault, no ticket), 2 usage or transport.
#include "Command.h"
#include "common/Files.h"
#include "common/TurkishFormat.h"
#include "data/DataModule1.h"
#include "integrator/IntegrationClient.h"
#include "integrator/Ticket.h"

#include <QJsonArray>

using namespace Qt::Literals::StringLiterals;
using namespace efatura::integrator;

namespace efatura::cli {

namespace {

QJsonValue dateTimeValue(const QDateTime &t)
{
    return t.isValid() ? QJsonValue(wire::dateTime(t)) : QJsonValue(QJsonValue::Null);
}

void putAnswer(QJsonObject &o, const ServiceAnswer &a)
{
    o.insert(u"ServiceResult"_s, toString(a.ServiceResult));
    o.insert(u"ServiceResultDescription"_s, a.ServiceResultDescription);
    o.insert(u"ErrorCode"_s, a.ErrorCode);
}

QJsonObject toJson(const EInvoiceCustomerListResult &r)
{
    QJsonObject o;
    putAnswer(o, r);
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
    QJsonObject o;
    putAnswer(o, r);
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

QJsonObject toJson(const InvoicePackResult &r)
{
    QJsonObject o;
    putAnswer(o, r);
    QJsonArray list;
    for (const InvoiceInfoResult &i : r.Invoices)
        list.append(toJson(i));
    o.insert(u"Invoices"_s, list);
    return o;
}

QString display(const QDateTime &t)
{
    return t.isValid() ? t.toString(u"dd.MM.yyyy HH:mm:ss"_s) : QString();
}

// The day of the issue date with the time of day of the issue time, as the lists show it.
QDateTime issueMoment(const InvoiceInfoResult &i)
{
    if (!i.Issuedate.isValid())
        return {};
    return QDateTime(i.Issuedate.date(), i.Issuetime.isValid() ? i.Issuetime.time() : QTime(0, 0));
}

// The session of one command: the database's account, the installation's service address.
std::optional<int> openSession(Context &ctx, std::optional<TicketCache> &cache)
{
    if (const Status connected = ctx.connectDatabase(); !connected)
        return ctx.fail(connected.error());
    if (!DataModule1::instance().sqlbilgiler.hasRow())
        return ctx.fail(makeError(ErrorKind::Config, u"Parametre kaydı yok (parametreler tablosu boş)."_s));
    cache.emplace(IntegrationClient(ctx.settings.integrator), Credentials::fromParameters());
    return std::nullopt;
}

// A refusal by the service: its code and description; exit 1.
int refused(Context &ctx, const ServiceAnswer &a, const QJsonObject &json)
{
    if (ctx.json)
        return ctx.printJson(json, ServiceError);
    ctx.err << u"Hata Kodu:[%1]     %2"_s.arg(a.ErrorCode).arg(a.ServiceResultDescription) << '\n';
    ctx.err.flush();
    return ServiceError;
}

// Obtains the ticket up front, so that "no ticket" is told as such.
QCoro::Task<std::optional<int>> requireTicket(Context &ctx, TicketCache cache)
{
    const Result<QString> ticket = co_await cache.obtain();
    if (!ticket)
        co_return ctx.fail(ticket.error());
    if (ticket->isEmpty())
        co_return ctx.fail(noTicketError());
    co_return std::nullopt;
}

QCoro::Task<int> ticketCommand(Context &ctx)
{
    ArgReader args(ctx.args);
    if (!args.positional().isEmpty() || !args.unknownOption().isEmpty())
        co_return ctx.usage(u"Kullanım: efatura-cli ticket"_s);
    std::optional<TicketCache> cache;
    if (auto failed = openSession(ctx, cache))
        co_return *failed;
    if (auto failed = co_await requireTicket(ctx, *cache))
        co_return *failed;
    // The ticket itself is a secret of the session; only its being granted is told.
    if (ctx.json)
        co_return ctx.printJson(
            {{u"granted"_s, true}, {u"CorporateCode"_s, cache->credentials().CorporateCode}});
    ctx.out << u"Entegratörden bilet alındı (%1)."_s.arg(cache->credentials().CorporateCode) << '\n';
    co_return Success;
}

QCoro::Task<int> checkBuyer(Context &ctx)
{
    ArgReader args(ctx.args);
    const QString dateText = args.option(u"date"_s);
    const QStringList rest = args.positional();
    if (rest.size() != 1 || !args.unknownOption().isEmpty())
        co_return ctx.usage(u"Kullanım: efatura-cli check-buyer VKN|TCKN [--date GG.AA.YYYY]"_s);
    const QDate date = dateText.isEmpty() ? QDate::currentDate() : parseCliDate(dateText);
    if (!date.isValid())
        co_return ctx.usage(u"Geçersiz tarih: %1"_s.arg(dateText));
    const QString id = rest.first().trimmed();

    std::optional<TicketCache> cache;
    if (auto failed = openSession(ctx, cache))
        co_return *failed;
    if (auto failed = co_await requireTicket(ctx, *cache))
        co_return *failed;
    const auto answer = co_await cache->run([&](const IntegrationClient &c, const QString &t) {
        return c.CheckCustomerTaxIdbyDate(t, id, QDateTime(date, QTime(0, 0)));
    });
    if (!answer)
        co_return ctx.fail(answer.error());
    if (!answer->successful())
        co_return refused(ctx, answer.value(), toJson(answer.value()));
    if (ctx.json)
        co_return ctx.printJson(toJson(answer.value()));
    // The first entry decides, as in the program's own check; no entry means not registered.
    const bool registered = !answer->CustomerInfoList.isEmpty() && answer->CustomerInfoList.first().IsExist;
    ctx.out << (registered ? u"E-Fatura Müşteri"_s : u"E-Arşiv Müşteri"_s) << '\n';
    if (!answer->CustomerInfoList.isEmpty()) {
        const EInvoiceCustomerResult &c = answer->CustomerInfoList.first();
        ctx.out << u"Tip: "_s << c.Type_ << '\n'
                << u"Etiket: "_s << c.Alias << '\n'
                << u"Ünvan: "_s << c.Name_ << '\n';
    }
    co_return Success;
}

// Amounts in the lists' Turkish form, as the incoming list prints them; the service's own text when it is
// not a decimal.
QString payableText(const QString &text)
{
    const std::optional<double> value = decimalValue(text);
    return value ? formatAmount(*value) : text;
}

int printList(Context &ctx, const InvoicePackResult &list)
{
    if (ctx.json)
        return ctx.printJson(toJson(list));
    ctx.out << u"Fatura No\tTarih\tFirma\tTutar\tDurum\tETTN"_s << '\n';
    for (const InvoiceInfoResult &i : list.Invoices)
        ctx.out << i.InvoiceId << '\t' << display(issueMoment(i)) << '\t' << i.Partyname << '\t'
                << payableText(i.Payableamount) << '\t' << i.StatusDescription << '\t' << i.UUID << '\n';
    ctx.out << u"%1 fatura"_s.arg(list.Invoices.size()) << '\n';
    return Success;
}

std::optional<std::pair<QDate, QDate>> readRange(ArgReader &args, QString &problem)
{
    const QString from = args.option(u"from"_s);
    const QString to = args.option(u"to"_s);
    const QDate start = parseCliDate(from);
    const QDate end = parseCliDate(to);
    if (from.isEmpty() || to.isEmpty())
        problem = u"--from ve --to gerekli"_s;
    else if (!start.isValid())
        problem = u"Geçersiz tarih: %1"_s.arg(from);
    else if (!end.isValid())
        problem = u"Geçersiz tarih: %1"_s.arg(to);
    if (!problem.isEmpty())
        return std::nullopt;
    return std::pair{start, end};
}

QCoro::Task<int> sentList(Context &ctx)
{
    ArgReader args(ctx.args);
    const QString kind = args.option(u"kind"_s);
    const QString usage = u"Kullanım: efatura-cli sent --kind efatura|earsiv --from TARİH --to TARİH"_s;
    QString problem;
    const auto range = readRange(args, problem);
    if (!args.positional().isEmpty() || !args.unknownOption().isEmpty() ||
        (kind != u"efatura"_s && kind != u"earsiv"_s))
        co_return ctx.usage(usage);
    if (!range)
        co_return ctx.usage(problem + u"\n"_s + usage);
    // The whole of the last day, up to 23:59:59.
    const QDateTime start(range->first, QTime(0, 0));
    const QDateTime end(range->second, QTime(23, 59, 59));

    std::optional<TicketCache> cache;
    if (auto failed = openSession(ctx, cache))
        co_return *failed;
    if (auto failed = co_await requireTicket(ctx, *cache))
        co_return *failed;
    const QString corporate = cache->credentials().CorporateCode;
    const auto answer = co_await cache->run([&](const IntegrationClient &c, const QString &t) {
        return kind == u"efatura"_s ? c.GetAvailableSentInvoicesByDate(t, corporate, start, end)
                                    : c.GetEArchiveInvoicesByDate(t, start, end);
    });
    if (!answer)
        co_return ctx.fail(answer.error());
    if (!answer->successful())
        co_return refused(ctx, answer.value(), toJson(answer.value()));
    co_return printList(ctx, answer.value());
}

QCoro::Task<int> getDocument(Context &ctx)
{
    ArgReader args(ctx.args);
    const QString out = args.option(u"out"_s);
    const QString kind = args.option(u"kind"_s, u"efatura"_s);
    const QStringList rest = args.positional();
    const QString usage =
        u"Kullanım: efatura-cli get html|pdf|xml UUID --out DOSYA [--kind efatura|earsiv|incoming]"_s;
    if (rest.size() != 2 || out.isEmpty() || !args.unknownOption().isEmpty())
        co_return ctx.usage(usage);
    const QString format = rest.at(0).toLower();
    const QString uuid = rest.at(1).trimmed();
    if ((format != u"html"_s && format != u"pdf"_s && format != u"xml"_s) ||
        (kind != u"efatura"_s && kind != u"earsiv"_s && kind != u"incoming"_s))
        co_return ctx.usage(usage);

    std::optional<TicketCache> cache;
    if (auto failed = openSession(ctx, cache))
        co_return *failed;
    if (auto failed = co_await requireTicket(ctx, *cache))
        co_return *failed;
    const auto answer = co_await cache->run([&](const IntegrationClient &c, const QString &t) {
        if (format == u"html"_s)
            return c.GetInvoiceHTML(t, uuid,
                                    kind == u"earsiv"_s     ? Direction::EArchive
                                    : kind == u"incoming"_s ? Direction::Incoming
                                                            : Direction::Outgoing);
        if (kind == u"earsiv"_s)
            return c.GetEArchiveInvoice(t, uuid, u"UUID"_s, format.toUpper());
        return format == u"pdf"_s ? c.GetInvoicePDF(t, uuid) : c.GetInvoiceXML(t, uuid);
    });
    if (!answer)
        co_return ctx.fail(answer.error());
    QJsonObject json = toJson(answer.value());
    if (!answer->successful())
        co_return refused(ctx, answer.value(), json);
    if (answer->ReturnValue.isEmpty())
        co_return ctx.fail(
            makeError(ErrorKind::Service, u"Entegratör belgenin içeriğini göndermedi (%1)."_s.arg(uuid)));
    if (const Status written = writeFileAtomically(out, answer->ReturnValue); !written)
        co_return ctx.fail(written.error());
    if (ctx.json) {
        json.insert(u"file"_s, out);
        json.insert(u"size"_s, answer->ReturnValue.size());
        co_return ctx.printJson(json);
    }
    ctx.out << u"%1 yazıldı (%2 bayt)."_s.arg(out).arg(answer->ReturnValue.size()) << '\n';
    co_return Success;
}

QCoro::Task<int> cancel(Context &ctx)
{
    ArgReader args(ctx.args);
    const QString amount = args.option(u"amount"_s);
    const QStringList rest = args.positional();
    const QString usage =
        u"Kullanım: efatura-cli cancel efatura UUID|ZARF\n"
        "         efatura-cli cancel earsiv UUID --amount TUTAR (nokta ile, örneğin 18.00)"_s;
    if (rest.size() != 2 || !args.unknownOption().isEmpty())
        co_return ctx.usage(usage);
    const QString kind = rest.at(0);
    const QString value = rest.at(1).trimmed();
    if (kind != u"efatura"_s && kind != u"earsiv"_s)
        co_return ctx.usage(usage);
    if (kind == u"earsiv"_s && !wire::isDecimal(amount))
        co_return ctx.usage(amount.isEmpty()
                                ? usage
                                : u"Geçersiz tutar: %1 (nokta ile yazınız, örneğin 18.00)"_s.arg(amount));

    std::optional<TicketCache> cache;
    if (auto failed = openSession(ctx, cache))
        co_return *failed;
    if (auto failed = co_await requireTicket(ctx, *cache))
        co_return *failed;
    const QDateTime now =
        QDateTime(QDate::currentDate(), QTime::currentTime().addMSecs(-QTime::currentTime().msec()));
    const auto answer = co_await cache->run([&](const IntegrationClient &c, const QString &t) {
        return kind == u"efatura"_s ? c.CancelInvoice(t, value)
                                    : c.CancelEArchiveInvoice(t, value, u"UUID"_s, amount, now);
    });
    if (!answer)
        co_return ctx.fail(answer.error());
    if (!answer->successful())
        co_return refused(ctx, answer.value(), toJson(answer.value()));
    if (ctx.json)
        co_return ctx.printJson(toJson(answer.value()));
    ctx.out << u"Fatura İptal Edildi"_s << '\n';
    co_return Success;
}

} // namespace

EFATURA_CLI_COMMAND({u"ticket"_s, u"ticket"_s, u"Entegratörden oturum bileti alır (bileti yazmaz)"_s,
                     ticketCommand});
EFATURA_CLI_COMMAND({u"check-buyer"_s, u"check-buyer VKN|TCKN [--date D]"_s,
                     u"Alıcının e-Fatura kullanıcısı olup olmadığını sorar"_s, checkBuyer});
EFATURA_CLI_COMMAND({u"sent"_s, u"sent --kind efatura|earsiv --from D --to D"_s,
                     u"Gönderilen faturaları entegratörden listeler"_s, sentList});
EFATURA_CLI_COMMAND({u"get"_s, u"get html|pdf|xml UUID --out F [--kind K]"_s,
                     u"Bir belgenin HTML, PDF ya da XML halini dosyaya yazar"_s, getDocument});
EFATURA_CLI_COMMAND({u"cancel"_s, u"cancel efatura|earsiv UUID [--amount A]"_s,
                     u"Gönderilen faturayı iptal eder"_s, cancel});

} // namespace efatura::cli
