// Incoming invoices: "incoming" lists them, "accept" and "reject" answer one; "export" writes the
// incoming or the sent list's journal lines to a workbook.
#include "Command.h"
#include "Lists.h"
#include "common/TurkishFormat.h"
#include "data/DataModule1.h"
#include "integrator/Ticket.h"
#include "workflows/ExcelExport.h"
#include "workflows/IncomingInvoices.h"
#include "workflows/IncomingList.h"
#include "workflows/SentInvoices.h"

#include <QDir>
#include <QJsonArray>

using namespace Qt::Literals::StringLiterals;

namespace efatura::cli {

namespace {

QCoro::Task<int> incoming(Context &ctx)
{
    ArgReader args(ctx.args);
    // The current month when both are left out, as the window starts.
    const auto range = readDateRange(args, currentMonth());
    if (!range)
        co_return ctx.usage(range.error().message);
    // Positional words and unknown options are refused after the range is read, so a bad date is
    // reported first.
    if (!args.positional().isEmpty() || !args.unknownOption().isEmpty())
        co_return ctx.usage(u"Kullanım: efatura-cli incoming [--from TARİH --to TARİH]"_s);
    // The database is connected before the list is fetched; fetchIncoming also reads the Temp
    // folder path from DataModule1.
    if (Status db = ctx.connectDatabase(); !db)
        co_return ctx.fail(db.error());

    auto list = co_await fetchIncoming(*range);
    if (!list)
        co_return ctx.fail(list.error());
    const MemTable &t = list.value();
    // JSON gives the range, the count and every row under invoices, with no totals.
    if (ctx.json) {
        co_return ctx.printRowsJson({{u"from"_s, range->from.toString(Qt::ISODate)},
                                     {u"to"_s, range->to.toString(Qt::ISODate)},
                                     {u"count"_s, t.rowCount()}},
                                    u"invoices"_s, t);
    }
    // Totals are summed in double from each row's Payableamount and TaxTotalAmount as they stand,
    // whatever each row's DocumentCurrency is.
    double payable = 0;
    double tax = 0;
    for (int r = 0; r < t.rowCount(); ++r) {
        // Fixed-width columns: date 20, number 17, type 10, amount right-aligned in 14, currency
        // 4. UID and party name follow unpadded, so a longer value pushes the rest of its line
        // right.
        ctx.out << t.text(r, u"Issuedate"_s).leftJustified(20) << ' '
                << t.text(r, u"BELGENO"_s).leftJustified(17) << ' '
                << t.text(r, u"FATURA_TIPI"_s).leftJustified(10) << ' '
                << formatAmount(t.real(r, u"Payableamount"_s)).rightJustified(14) << ' '
                << t.text(r, u"DocumentCurrency"_s).leftJustified(4) << ' ' << t.text(r, u"UID"_s) << ' '
                << t.text(r, u"Partyname"_s) << '\n';
        payable += t.real(r, u"Payableamount"_s);
        tax += t.real(r, u"TaxTotalAmount"_s);
    }
    ctx.out << u"%1 fatura; toplam vergi %2, toplam tutar %3"_s.arg(t.rowCount())
                   .arg(formatAmount(tax), formatAmount(payable))
            << '\n';
    co_return Success;
}

QCoro::Task<int> accept(Context &ctx)
{
    ArgReader args(ctx.args);
    const QStringList uids = args.positional();
    if (uids.size() != 1 || !args.unknownOption().isEmpty())
        co_return ctx.usage(u"Kullanım: efatura-cli accept UUID"_s);
    if (Status db = ctx.connectDatabase(); !db)
        co_return ctx.fail(db.error());

    integrator::TicketCache cache;
    // Accepting uses a fresh ticket cache and options from the settings; the outcome kind then
    // decides the text and the exit code.
    auto done = co_await acceptIncoming(cache, uids.first(), IncomingOptions::fromSettings());
    if (!done)
        co_return ctx.fail(done.error());
    const AcceptOutcome &o = done.value();
    QString outcome;
    QString text;
    int code = Success;
    switch (o.kind) {
    case AcceptOutcome::Kind::Accepted:
        outcome = u"accepted"_s;
        // An invoice accepted in an earlier run still counts as Accepted, but its memo line is
        // shown instead of the fresh message.
        text = o.acceptedEarlier ? o.memoLine() : u"Fatura kabul edildi."_s;
        break;
    // Already processed and refused both end with ServiceError.
    case AcceptOutcome::Kind::AlreadyProcessed:
        outcome = u"already-processed"_s;
        text = u"Fatura Daha Önceden İşlenmiştir."_s;
        code = ServiceError;
        break;
    case AcceptOutcome::Kind::Refused:
        outcome = u"refused"_s;
        text = o.memoLine();
        code = ServiceError;
        break;
    }
    if (o.archive && o.archive->error)
        code = ServiceError; // accepted, but the archive needs another try
    if (ctx.json) {
        QJsonObject j{{u"uuid"_s, uids.first()}, {u"outcome"_s, outcome}, {u"message"_s, text}};
        if (o.archive) {
            QJsonObject a{{u"file"_s, o.archive->path}, {u"parsed"_s, o.archive->parsed}};
            if (o.archive->error)
                a.insert(u"error"_s, o.archive->error->fullText());
            j.insert(u"archive"_s, a);
        }
        co_return ctx.printJson(j, code);
    }
    (code == Success ? ctx.out : ctx.err) << text << '\n';
    // The archive line follows the message: the archive error goes to standard error, or the saved
    // file's path goes to standard output.
    if (o.archive) {
        if (o.archive->error)
            ctx.err << o.archive->error->fullText() << '\n';
        else
            ctx.out << u"XML arşivlendi: %1"_s.arg(QDir::toNativeSeparators(o.archive->path)) << '\n';
    }
    co_return code;
}

QCoro::Task<int> reject(Context &ctx)
{
    ArgReader args(ctx.args);
    // Whether --reason was written at all is checked in the raw words, in both its separate and =
    // forms. The value read below falls back to iptal, so only an explicitly given blank reason is
    // refused.
    const bool hasReason = std::any_of(ctx.args.cbegin(), ctx.args.cend(), [](const QString &a) {
        return a == u"--reason"_s || a.startsWith(u"--reason="_s);
    });
    const QString reason = args.option(u"reason"_s, u"iptal"_s);
    const QStringList uids = args.positional();
    if (uids.size() != 1 || !args.unknownOption().isEmpty())
        co_return ctx.usage(u"Kullanım: efatura-cli reject UUID [--reason METİN]"_s);
    if (hasReason && reason.simplified().isEmpty())
        co_return ctx.usage(u"--reason bir ret nedeni ister."_s);
    if (Status db = ctx.connectDatabase(); !db)
        co_return ctx.fail(db.error());

    integrator::TicketCache cache;
    auto done = co_await rejectIncoming(cache, uids.first(), reason);
    if (!done)
        co_return ctx.fail(done.error());
    // A false rejected is the service declining, which gives ServiceError; the memo line is
    // printed either way, on standard error in that case.
    const int code = done->rejected ? Success : ServiceError;
    if (ctx.json)
        co_return ctx.printJson(
            {{u"uuid"_s, uids.first()}, {u"rejected"_s, done->rejected}, {u"message"_s, done->memoLine()}},
            code);
    (code == Success ? ctx.out : ctx.err) << done->memoLine() << '\n';
    co_return code;
}

QCoro::Task<int> exportList(Context &ctx)
{
    ArgReader args(ctx.args);
    const QString out = args.option(u"out"_s);
    const QString kindText = args.option(u"kind"_s);
    const auto range = readDateRange(args, currentMonth());
    if (!range)
        co_return ctx.usage(range.error().message);
    const QStringList which = args.positional();
    const QString usage =
        u"Kullanım: efatura-cli export incoming|sent --from TARİH --to TARİH [--kind e-Arşiv|e-Fatura] --out KLASÖR"_s;
    // Exactly one word, incoming or sent, and an --out folder are required.
    if (which.size() != 1 || out.isEmpty() || !args.unknownOption().isEmpty())
        co_return ctx.usage(usage);

    ExportKind kind;
    if (which.first() == u"incoming"_s)
        kind = ExportKind::Incoming;
    else if (which.first() == u"sent"_s)
        kind = ExportKind::Sent;
    else
        co_return ctx.usage(usage);
    // --kind applies only to sent lists, so incoming with a kind is refused.
    if (kind == ExportKind::Incoming && !kindText.isEmpty())
        co_return ctx.usage(u"--kind yalnızca gönderilen faturalar için verilir."_s);
    // The page's selector starts on "e-Arşiv".
    SentKind sentKind = SentKind::EArsiv;
    // The kind is matched lower-cased with hyphens removed, so e-Fatura becomes efatura. e-Arşiv,
    // earsiv or no kind at all give e-Arşiv; anything else is refused.
    const QString k = kindText.toLower().remove(u'-');
    if (k == u"efatura"_s)
        sentKind = SentKind::EFatura;
    else if (!k.isEmpty() && k != u"earşiv"_s && k != u"earsiv"_s)
        co_return ctx.usage(u"--kind e-Arşiv ya da e-Fatura olmalı: \"%1\""_s.arg(kindText));

    if (Status db = ctx.connectDatabase(); !db)
        co_return ctx.fail(db.error());
    // The Internal error is only a starting value, because both branches below replace it.
    Result<MemTable> list = makeError(ErrorKind::Internal, QString());
    if (kind == ExportKind::Incoming)
        list = co_await fetchIncoming(*range);
    else
        list = co_await fetchSent(sentKind, *range);
    if (!list)
        co_return ctx.fail(list.error());

    // memexcel starts from makeMemexcel and is filled from the list by excelegonder before the
    // workbook is written.
    MemTable memexcel = makeMemexcel();
    if (Status filled = excelegonder(kind, list.value(), memexcel); !filled) {
        // A fill failure prints its error but always exits with ServiceError, whatever ctx.fail
        // returns.
        ctx.fail(filled.error());
        co_return ServiceError;
    }
    auto written = writeExcelWorkbook(memexcel, out, kind);
    if (!written)
        co_return ctx.fail(written.error());
    // invoices counts the list's rows and lines counts the workbook's rows; the two can differ,
    // since an invoice's journal lines are counted separately.
    if (ctx.json)
        co_return ctx.printJson({{u"file"_s, written.value()},
                                 {u"invoices"_s, list->rowCount()},
                                 {u"lines"_s, memexcel.rowCount()}});
    ctx.out << u"%1 fatura, %2 satır: %3"_s.arg(list->rowCount())
                   .arg(memexcel.rowCount())
                   .arg(QDir::toNativeSeparators(written.value()))
            << '\n';
    co_return Success;
}

} // namespace

// Each command is registered by its name, usage line, Turkish description and coroutine.
EFATURA_CLI_COMMAND({u"incoming"_s, u"incoming [--from TARİH --to TARİH]"_s,
                     u"Gelen faturaları listeler (varsayılan: bu ay)"_s, incoming});
EFATURA_CLI_COMMAND({u"accept"_s, u"accept UUID"_s,
                     u"Gelen faturayı bir kez kabul eder ve XML'ini arşivler"_s, accept});
EFATURA_CLI_COMMAND({u"reject"_s, u"reject UUID [--reason METİN]"_s,
                     u"Gelen faturayı reddeder; açıklaması METİN (varsayılan \"iptal\")"_s, reject});
EFATURA_CLI_COMMAND(
    {u"export"_s, u"export incoming|sent --out KLASÖR [--from TARİH --to TARİH] [--kind e-Arşiv|e-Fatura]"_s,
     u"Listeyi muhasebe fişi satırları olarak Excel'e aktarır"_s, exportList});

} // namespace efatura::cli
