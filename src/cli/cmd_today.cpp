// "today": the day's work with its deadlines, as the main window shows it. The exit code lets a cron line or
// a monitoring check act on it: 0 nothing late, unresolved or overdue; 1 something is; 2 a figure could
// not be had (and nothing known is late). "--notify" also puts it on the desktop when there is something
// to do, as the scheduled send does after its run.
#include "Command.h"
#include "common/Clock.h"
#include "data/DataModule1.h"
#include "data/Database.h"
#include "notify/DesktopNotifier.h"
#include "workflows/DayFigures.h"

using namespace Qt::Literals::StringLiterals;

namespace efatura::cli {

namespace {

QCoro::Task<int> today(Context &ctx)
{
    ArgReader args(ctx.args);
    const bool notify = args.flag(u"notify"_s);
    const bool offline = args.flag(u"no-service"_s);
    if (!args.positional().isEmpty() || !args.unknownOption().isEmpty())
        co_return ctx.usage(u"Kullanım: efatura-cli today [--notify] [--no-service]"_s);
    if (Status db = ctx.connectDatabase(Needs::Connection); !db)
        co_return ctx.fail(db.error());

    SendJournal journal(SendJournal::defaultPath(ctx.settings.database));
    day::DayRequest request;
    request.today = Clock::today();
    request.db = Database::Baglanti();
    request.journal = &journal;
    request.archiveFolder = ctx.settings.archiveFolder();
    request.withIncoming = !offline;
    const day::DayFigures figures = co_await day::collectDay(request);

    if (notify) {
        if (const auto notice = figures.notification(); notice && hasSessionBus()) {
            const auto shown = notifyDesktop({notice->first, notice->second, figures.needsAttention()});
            if (!shown) {
                ctx.err << shown.error().fullText() << '\n';
                ctx.err.flush();
            }
        }
    }
    const int code = figures.exitCode();
    if (ctx.json)
        co_return ctx.printJson(figures.toJson(), code);
    for (const QString &line : figures.lines())
        ctx.out << line << '\n';
    ctx.out.flush();
    co_return code;
}

} // namespace

EFATURA_CLI_COMMAND({u"today"_s, u"today [--notify] [--no-service]"_s,
                     u"Günün işleri: bekleyen, geciken, cevap bekleyen faturalar (çıkış 1: geciken var)"_s,
                     today});

} // namespace efatura::cli
