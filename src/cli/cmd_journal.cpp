// "journal": what the per-user send journal holds. Without options the sends not settled yet (outcome
// unknown, or sent but not in the database); --all every attempt; --drop ID closes an attempt that a
// person has settled by hand (the database is not touched).
#include "Command.h"
#include "common/TurkishFormat.h"
#include "workflows/SendJournal.h"

#include <QDir>
#include <QJsonArray>

using namespace Qt::Literals::StringLiterals;

namespace efatura::cli {

namespace {

// The Turkish label for each journal state, used by the text listing and by the refusal of --drop.
// The JSON listing uses SendJournal::stateName instead. The empty string after the switch is
// returned only for a value that matches none of the six cases.
QString stateText(SendJournal::State state)
{
    switch (state) {
    case SendJournal::State::Started:
        return u"sonucu bilinmiyor"_s;
    case SendJournal::State::Sent:
        return u"gönderildi, kaydedilmedi"_s;
    case SendJournal::State::Failed:
        return u"gönderilemedi"_s;
    case SendJournal::State::Recorded:
        return u"kaydedildi"_s;
    case SendJournal::State::Abandoned:
        return u"entegratöre ulaşmadı"_s;
    case SendJournal::State::Dropped:
        return u"elle kapatıldı"_s;
    }
    return QString();
}

// Started (outcome unknown) and Sent (the integrator took it but the database has no record) are
// the only states still waiting to be settled. The default listing shows only these, and --drop
// accepts only these.
bool unsettled(const SendJournal::Attempt &a)
{
    return a.state == SendJournal::State::Started || a.state == SendJournal::State::Sent;
}

QCoro::Task<int> journalCommand(Context &ctx)
{
    ArgReader args(ctx.args);
    const bool all = args.flag(u"all"_s);
    const QString drop = args.option(u"drop"_s);
    // --all and --drop cannot be used together. Any positional argument or unknown option also
    // ends in the usage text.
    if (!args.unknownOption().isEmpty() || !args.positional().isEmpty() || (all && !drop.isEmpty()))
        co_return ctx.usage(u"Kullanım: efatura-cli journal [--all | --drop KAYIT]"_s);

    // The journal is loaded before either branch, so both --drop and the listing work from the
    // same file contents. A failed load ends the command through fail and prints nothing.
    SendJournal journal(SendJournal::defaultPath(ctx.settings.database));
    if (const Status loaded = journal.load(); !loaded)
        co_return ctx.fail(loaded.error());

    if (!drop.isEmpty()) {
        // The ID is trimmed before the lookup, but the messages below show it as it was typed.
        const auto attempt = journal.attempt(drop.trimmed());
        if (!attempt)
            co_return ctx.usage(u"Gönderim günlüğünde böyle bir kayıt yok: %1"_s.arg(drop));
        // An attempt already in a closed state (for example Recorded, "kaydedildi") cannot be
        // dropped again. This is reported as a usage error that names its current state.
        if (!unsettled(*attempt))
            co_return ctx.usage(u"Kayıt zaten kapanmış (%1): %2"_s.arg(stateText(attempt->state), drop));
        // Once it is closed as Dropped, the attempt is no longer unsettled, so it leaves the
        // default listing.
        if (const Status closed = journal.dropped(attempt->id); !closed)
            co_return ctx.fail(closed.error());
        if (ctx.json)
            co_return ctx.printJson({{u"dropped"_s, attempt->id}, {u"BELGENO"_s, attempt->invoiceRef}});
        ctx.out << u"Kayıt kapatıldı: %1 (Fatura No : %2)"_s.arg(attempt->id, attempt->invoiceRef) << '\n';
        ctx.out.flush();
        co_return Success;
    }

    // The filter keeps the journal's own order. With --all every attempt passes; otherwise only
    // the Started and Sent ones do.
    QList<SendJournal::Attempt> shown;
    for (const SendJournal::Attempt &a : journal.attempts())
        if (all || unsettled(a))
            shown.append(a);
    if (ctx.json) {
        QJsonArray list;
        for (const SendJournal::Attempt &a : std::as_const(shown))
            list.append(QJsonObject{{u"attempt"_s, a.id},
                                    {u"state"_s, SendJournal::stateName(a.state)},
                                    {u"E_ID"_s, a.eId},
                                    {u"BELGENO"_s, a.invoiceRef},
                                    {u"TARIH"_s, a.invoiceDate.toString(Qt::ISODate)},
                                    {u"efatura"_s, a.efatura},
                                    {u"startedAt"_s, a.startedAt.toString(Qt::ISODate)},
                                    {u"InvoiceId"_s, a.invoiceNumber},
                                    {u"UUID"_s, a.uuid},
                                    {u"InstanceIdentifier"_s, a.envelopeId},
                                    {u"error"_s, a.error}});
        // damagedLines tells the reader how many lines of the file the loader could not read, so
        // an empty list is not taken as proof that nothing is pending.
        co_return ctx.printJson({{u"file"_s, journal.path()},
                                 {u"attempts"_s, list},
                                 {u"damagedLines"_s, journal.damagedLines()}});
    }
    ctx.out << u"Gönderim günlüğü: %1"_s.arg(QDir::toNativeSeparators(journal.path())) << '\n';
    // The message for an empty result depends on the mode: with --all the whole journal is empty,
    // without it nothing is pending.
    if (shown.isEmpty())
        ctx.out << (all ? u"Günlük boş."_s : u"Bekleyen kayıt yok."_s) << '\n';
    for (const SendJournal::Attempt &a : std::as_const(shown)) {
        // The state label is padded to 24 columns so that the invoice number column lines up
        // across rows.
        ctx.out << a.id << "  " << stateText(a.state).leftJustified(24) << "  Fatura No : " << a.invoiceRef
                << "  " << formatDate(a.invoiceDate) << "  E_ID " << a.eId;
        // The invoice number and envelope are printed only when at least one of them is known. An
        // attempt that never got an answer has neither.
        if (!a.invoiceNumber.isEmpty() || !a.envelopeId.isEmpty())
            ctx.out << "  Belge No: " << a.invoiceNumber << "  Zarf: " << a.envelopeId;
        if (!a.error.isEmpty())
            ctx.out << "  " << a.error;
        ctx.out << '\n';
    }
    // The count of unreadable lines is printed at the end, and only when it is above zero.
    if (journal.damagedLines() > 0)
        ctx.out << u"Okunamayan satır: %1"_s.arg(journal.damagedLines()) << '\n';
    ctx.out.flush();
    co_return Success;
}

} // namespace

EFATURA_CLI_COMMAND({u"journal"_s, u"journal [--all | --drop KAYIT]"_s,
                     u"Gönderim günlüğünü listeler; elle çözülen bir kaydı kapatır"_s, journalCommand});

} // namespace efatura::cli
