// "reconcile": settles the sends whose outcome is not recorded, as every listing and send run does first:
// the journal's outcomes are written into the database, and every invoice claimed for sending but not
// recorded (by any workstation) is looked up in the integrator's sent lists, then recorded or given back.
// Then the answers to incoming invoices: one the integrator's incoming list shows accepted is recorded as
// its acceptance would have been (an acceptance whose answer was lost). One line per invoice; exit 0 when
// nothing is left unresolved.
#include "Command.h"
#include "QueueCommon.h"
#include "workflows/IncomingInvoices.h"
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

    IncomingOptions incomingOptions = IncomingOptions::fromSettings();
    incomingOptions.archiveWaitMs = 0; // the window's pause after archiving has no use in a batch
    const Result<QList<SettledAcceptance>> answers =
        co_await settleAcceptances(request.tickets, range->from, range->to, incomingOptions);
    QStringList lines = done.lines();
    int unresolved = done.unresolved();
    if (!answers) {
        lines.append(u"Gelen faturaların kabul kayıtlarına bakılamadı: %1"_s.arg(answers.error().fullText()));
        ++unresolved;
    } else {
        for (const SettledAcceptance &a : answers.value()) {
            lines.append(a.line());
            unresolved += a.settled() ? 0 : 1;
        }
    }
    const int code = unresolved == 0 ? int(Success) : int(ServiceError);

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
        QJsonArray incoming;
        if (answers)
            for (const SettledAcceptance &a : answers.value())
                incoming.append(QJsonObject{{u"BELGENO"_s, a.number},
                                            {u"UUID"_s, a.uid},
                                            {u"outcome"_s, a.settled() ? u"accepted"_s : u"unresolved"_s},
                                            {u"line"_s, a.line()}});
        QJsonObject o{{u"invoices"_s, invoices},
                      {u"incoming"_s, incoming},
                      {u"lines"_s, QJsonArray::fromStringList(lines)},
                      {u"unresolved"_s, unresolved}};
        if (done.error)
            o.insert(u"error"_s, done.error->fullText());
        if (!answers)
            o.insert(u"incomingError"_s, answers.error().fullText());
        co_return ctx.printJson(o, code);
    }
    for (const QString &line : std::as_const(lines))
        ctx.out << line << '\n';
    if (lines.isEmpty())
        ctx.out << "Sonucu kaydedilmemiş gönderim yok.\n";
    else if (unresolved > 0)
        ctx.out << u"%1 faturanın sonucu henüz belli değil."_s.arg(unresolved) << '\n';
    ctx.out.flush();
    co_return code;
}

} // namespace

EFATURA_CLI_COMMAND(
    {u"reconcile"_s, u"reconcile --from TARİH --to TARİH"_s,
     u"Sonucu kaydedilmemiş gönderimleri ve kabulleri entegratörün listelerinden kaydeder ya da serbest "
     u"bırakır"_s,
     reconcileCommand});

} // namespace efatura::cli
