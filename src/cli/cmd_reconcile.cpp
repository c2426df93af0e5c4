// "reconcile": settles the sends whose outcome is not recorded, as every listing and send run does first:
// the journal's outcomes are written into the database, and every invoice claimed for sending but not
// recorded (by any workstation) is looked up in the integrator's sent lists, then recorded or given back.
// One line per invoice; exit 0 when nothing is left unresolved.
#include "Command.h"
#include "QueueCommon.h"
#include "workflows/SendResolution.h"

#include <QJsonArray>

using namespace Qt::Literals::StringLiterals;

namespace efatura::cli {

namespace {

QCoro::Task<int> reconcileCommand(Context &ctx)
{
    ArgReader args(ctx.args);
    auto range = readDateRange(args);
    if (!range)
        co_return ctx.usage(range.error().message);
    if (!args.unknownOption().isEmpty() || !args.positional().isEmpty())
        co_return ctx.usage(u"Kullanım: efatura-cli reconcile --from TARİH --to TARİH"_s);
    if (const Status c = ctx.connectDatabase(); !c)
        co_return ctx.fail(c.error());

    SendJournal journal(SendJournal::defaultPath(ctx.settings.database));
    ReconcileRequest request;
    request.db = Database::Baglanti();
    request.journal = &journal;
    request.from = range->from;
    request.to = range->to;
    request.releaseUnfoundS = ctx.settings.integrator.releaseUnfoundS;
    const Reconciliation done = co_await reconcileSends(request);
    const int code = done.unresolved() == 0 ? int(Success) : int(ServiceError);

    if (ctx.json) {
        QJsonArray invoices;
        const auto add = [&](const QString &belgeno, const QString &uuid, const QString &outcome,
                             const QString &line) {
            invoices.append(QJsonObject{
                {u"BELGENO"_s, belgeno}, {u"UUID"_s, uuid}, {u"outcome"_s, outcome}, {u"line"_s, line}});
        };
        for (const SendJournal::Attempt &a : done.replay.recorded)
            add(a.invoiceRef, a.id, u"recorded"_s, QString());
        for (const JournalReplay::Refused &r : done.replay.refused)
            add(r.attempt.invoiceRef, r.attempt.id, u"unresolved"_s, r.reason);
        for (const SendJournal::Attempt &a : done.replay.pending)
            add(a.invoiceRef, a.id, u"unresolved"_s, QString());
        for (const Resolution &r : done.resolutions)
            add(r.invoice.belgeno, r.invoice.uuid,
                r.kind == Resolution::Kind::Recorded   ? u"recorded"_s
                : r.kind == Resolution::Kind::Released ? u"released"_s
                                                       : u"unresolved"_s,
                r.line());
        QJsonObject o{{u"invoices"_s, invoices},
                      {u"lines"_s, QJsonArray::fromStringList(done.lines())},
                      {u"unresolved"_s, done.unresolved()}};
        if (done.error)
            o.insert(u"error"_s, done.error->fullText());
        co_return ctx.printJson(o, code);
    }
    const QStringList lines = done.lines();
    for (const QString &line : lines)
        ctx.out << line << '\n';
    if (lines.isEmpty())
        ctx.out << "Sonucu kaydedilmemiş gönderim yok.\n";
    else if (done.unresolved() > 0)
        ctx.out << u"%1 faturanın sonucu henüz belli değil."_s.arg(done.unresolved()) << '\n';
    ctx.out.flush();
    co_return code;
}

} // namespace

EFATURA_CLI_COMMAND(
    {u"reconcile"_s, u"reconcile --from TARİH --to TARİH"_s,
     u"Sonucu kaydedilmemiş gönderimleri entegratörün listelerinden kaydeder ya da serbest bırakır"_s,
     reconcileCommand});

} // namespace efatura::cli
