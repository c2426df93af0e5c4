// "check": lists the queue as "queue" does, and checks the chosen invoices as the page's "Kontrol Et"
// does: each is built as the send would build it and checked against the UBL-TR schema and GİB's rules;
// nothing is written or sent. Exit 1 when any invoice fails.
#include "Command.h"
#include "QueueCommon.h"
#include "data/DataModule1.h"
#include "workflows/DocumentCheck.h"

#include <QJsonArray>

using namespace Qt::Literals::StringLiterals;

namespace efatura::cli {

namespace {

// Each rule failure carries its separate parts along with its joined text, so a JSON reader can
// use either.
QJsonArray failuresJson(const QList<RuleFailure> &failures)
{
    QJsonArray list;
    for (const RuleFailure &f : failures)
        list.append(QJsonObject{{u"message"_s, f.message},
                                {u"location"_s, f.location},
                                {u"line"_s, f.line},
                                {u"fix"_s, f.fix},
                                {u"text"_s, f.text()}});
    return list;
}

QCoro::Task<int> checkCommand(Context &ctx)
{
    ArgReader args(ctx.args);
    auto range = readDateRange(args);
    if (!range)
        co_return ctx.usage(range.error().message);
    // --belgeno may be given many times, and all of its values are read.
    const QStringList numbers = args.options(u"belgeno"_s);
    if (!args.unknownOption().isEmpty() || !args.positional().isEmpty())
        co_return ctx.usage(u"Kullanım: efatura-cli check --from TARİH --to TARİH [--belgeno NO ...]"_s);
    SendJournal journal(SendJournal::defaultPath(ctx.settings.database));
    QueueListing listing;
    // An empty --belgeno list ticks every row. When listChosen returns an exit code, the command
    // ends there, before any check runs.
    if (const auto failed =
            co_await listChosen(ctx, range.value(), journal, numbers.isEmpty(), numbers, listing))
        co_return *failed;
    // request.queue points at this table, so the table stays inside listing while the check is
    // awaited.
    MemTable &queue = listing.rows;

    DocumentCheckRequest request;
    request.queue = &queue;
    // The parameters and connection come from DataModule1 and Database, which listChosen has
    // connected first.
    request.parameters = DataModule1::instance().sqlbilgiler;
    request.db = Database::Baglanti();
    const DocumentCheckResult result = co_await runDocumentCheck(request);
    const int code = result.failed() > 0 ? int(ServiceError) : int(Success);

    if (ctx.json) {
        QJsonArray invoices;
        for (const DocumentCheckOutcome &o : result.outcomes)
            invoices.append(QJsonObject{{u"BELGENO"_s, o.belgeno},
                                        {u"passed"_s, o.passed},
                                        {u"message"_s, o.message},
                                        {u"rules"_s, failuresJson(o.failures)}});
        co_return ctx.printJson({{u"invoices"_s, invoices},
                                 {u"checked"_s, int(result.outcomes.size())},
                                 {u"failed"_s, result.failed()},
                                 {u"rulesChecked"_s, result.notice.isEmpty()},
                                 {u"notice"_s, result.notice}},
                                code);
    }
    // In text form the notice goes to standard error, kept apart from the per-invoice results.
    if (!result.notice.isEmpty())
        ctx.err << result.notice << '\n';
    for (const DocumentCheckOutcome &o : result.outcomes) {
        // Passing invoices print nothing. A failed one prints its message, or a header when rule
        // failures follow as indented lines.
        if (o.passed)
            continue;
        ctx.out << u"Fatura No : %1  %2"_s.arg(o.belgeno,
                                               o.failures.isEmpty() ? o.message : u"GİB kuralına uymuyor:"_s)
                << '\n';
        for (const RuleFailure &f : o.failures)
            ctx.out << u"    %1"_s.arg(f.text()) << '\n';
    }
    // With 5 invoices checked and 2 failed, the line reads 5, 3 and 2.
    ctx.out << u"%1 faturadan %2 uygun, %3 uygun değil."_s.arg(result.outcomes.size())
                   .arg(result.outcomes.size() - result.failed())
                   .arg(result.failed())
            << '\n';
    ctx.out.flush();
    co_return code;
}

} // namespace

EFATURA_CLI_COMMAND({u"check"_s, u"check --from TARİH --to TARİH [--belgeno NO ...]"_s,
                     u"Gönderilecek faturaların belgelerini şemaya ve GİB kurallarına göre denetler"_s,
                     checkCommand});

} // namespace efatura::cli
