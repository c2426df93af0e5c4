// "send": lists the queue as "queue" does, ticks the chosen invoices and sends them as the page's "Gönder"
// does, printing the memo lines. Exit 0 only when every chosen invoice was sent and recorded (by this run
// or by another workstation).
// Scheduled sending is a cron line calling this command with --all.
#include "Command.h"
#include "QueueCommon.h"
#include "data/DataModule1.h"
#include "workflows/SendRun.h"

#include <QJsonArray>

#include <atomic>
#include <csignal>

using namespace Qt::Literals::StringLiterals;

namespace efatura::cli {

namespace {

// Written by the SIGINT handler and read through request.cancelled. An atomic flag is the only
// state the handler touches.
std::atomic_bool interrupted{false};

// Only raises the flag. The send run checks it through `cancelled` and stops at a point of its own
// choosing, not inside the handler.
extern "C" void onInterrupt(int)
{
    interrupted = true;
}

QCoro::Task<int> sendCommand(Context &ctx)
{
    ArgReader args(ctx.args);
    auto range = readDateRange(args);
    if (!range)
        co_return ctx.usage(range.error().message);
    const bool all = args.flag(u"all"_s);
    const QStringList numbers = args.options(u"belgeno"_s);
    // Exactly one of --all or --belgeno is required. The test `all == !numbers.isEmpty()` is true
    // when both are given (true == true) or when neither is (false == false), and both cases print
    // the usage text.
    if (!args.unknownOption().isEmpty() || !args.positional().isEmpty() || all == !numbers.isEmpty())
        co_return ctx.usage(
            u"Kullanım: efatura-cli send --from TARİH --to TARİH (--all | --belgeno NO ...)"_s);
    SendJournal journal(SendJournal::defaultPath(ctx.settings.database));
    QueueListing listing;
    // A returned value is the exit code of a failure that listChosen has already reported.
    // Otherwise `listing` is filled and its chosen rows are ticked.
    if (const auto failed = co_await listChosen(ctx, range.value(), journal, all, numbers, listing))
        co_return *failed;
    MemTable &queue = listing.rows;
    // An empty queue is a success with zero totals, not an error.
    if (queue.isEmpty()) {
        if (ctx.json)
            co_return ctx.printJson({{u"total"_s, 0}, {u"sent"_s, 0}});
        ctx.out << "Gönderilecek fatura yok.\n";
        co_return Success;
    }

    // The flag is cleared before the handler is installed, so a value left over from earlier
    // cannot cancel this run.
    interrupted = false;
    // The previous handler is kept and put back right after the run, so Ctrl+C behaves as before
    // once sending ends.
    auto previous = std::signal(SIGINT, onInterrupt);
    SendRunRequest request;
    request.queue = &queue;
    request.parameters = DataModule1::instance().sqlbilgiler;
    request.db = Database::Baglanti();
    request.journal = &journal;
    request.waitMs = ctx.settings.waits.sendMs;
    request.releaseUnfoundS = ctx.settings.integrator.releaseUnfoundS;
    request.cancelled = [] { return interrupted.load(); };
    // The callbacks capture the two stream pointers and a copy of the JSON flag instead of the
    // whole context.
    QTextStream *out = &ctx.out;
    QTextStream *err = &ctx.err;
    const bool json = ctx.json;
    // Progress goes to the error stream and is flushed on every step, for example "3 / 10
    // A2024000000003".
    request.progress = [err](int done, int total, const QString &belgeno) {
        *err << done << " / " << total << (belgeno.isEmpty() ? QString() : u"  "_s + belgeno) << '\n';
        err->flush();
    };
    // Memo lines are not printed in JSON mode, so standard output holds only the JSON document.
    // The same lines still arrive in result.memo.
    request.memo = [out, json](const QString &line) {
        if (json)
            return;
        *out << line << '\n';
        out->flush();
    };
    const SendRunResult result = co_await runSend(request);
    std::signal(SIGINT, previous);

    // A run that stopped as a whole is reported as a failure, with no summary.
    if (result.stopped)
        co_return ctx.fail(result.stopped.value());

    // -1 means the remaining count is unknown: either no relist was asked for, or the relist
    // failed or did not replace the listing.
    int remaining = -1;
    if (result.relist) {
        const QueueListing after = co_await runListing(ctx, range.value(), journal);
        if (after.replaced && !after.error)
            remaining = after.rows.rowCount();
    }
    // Any invoice that was not sent and recorded (failed, skipped, unresolved or cancelled) turns
    // the exit code into ServiceError.
    const int code = result.allSent() ? int(Success) : int(ServiceError);
    if (ctx.json)
        co_return ctx.printJson({{u"total"_s, result.total},
                                 {u"sent"_s, result.sent},
                                 {u"byOthers"_s, result.byOthers},
                                 {u"failed"_s, result.failed},
                                 {u"skipped"_s, result.skipped},
                                 {u"unresolved"_s, QJsonArray::fromStringList(result.unresolved)},
                                 {u"cancelled"_s, result.cancelled},
                                 {u"unrecorded"_s, QJsonArray::fromStringList(result.unrecorded)},
                                 {u"memo"_s, QJsonArray::fromStringList(result.memo)},
                                 {u"remaining"_s, remaining}},
                                code);
    // The summary line is built from parts. The clauses for other workstations, unresolved
    // invoices and the remaining count are added only when they apply.
    ctx.out << u"%1 faturadan %2 gönderildi, %3 gönderilemedi, %4 atlandı."_s.arg(result.total)
                   .arg(result.sent)
                   .arg(result.failed)
                   .arg(result.skipped);
    if (result.byOthers > 0)
        ctx.out << u" %1 fatura başka bir iş istasyonundan gönderildi."_s.arg(result.byOthers);
    if (!result.unresolved.isEmpty())
        ctx.out << u" %1 faturanın sonucu belli değil."_s.arg(result.unresolved.size());
    if (remaining >= 0)
        ctx.out << u" Kuyrukta kalan: %1."_s.arg(remaining);
    ctx.out << '\n';
    ctx.out.flush();
    co_return code;
}

} // namespace

EFATURA_CLI_COMMAND({u"send"_s, u"send --from TARİH --to TARİH (--all | --belgeno NO ...)"_s,
                     u"Seçilen faturaları oluşturur ve entegratöre gönderir"_s, sendCommand});

} // namespace efatura::cli
