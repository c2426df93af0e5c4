// Sent documents: "pdf" saves a document's PDF into a folder, "mail" sends it to the customer (e-Arşiv
// through the integrator, e-Fatura as an attachment over the parameter record's mail account).
#include "Command.h"
#include "common/Files.h"
#include "data/DataModule1.h"
#include "data/Database.h"
#include "integrator/Ticket.h"
#include "workflows/IncomingInvoices.h"
#include "workflows/SentInvoices.h"

#include <QDir>

using namespace Qt::Literals::StringLiterals;

namespace efatura::cli {

namespace {

// The document by its UUID: the company database says which kind it is and its number; --kind and
// --number say it when the database does not know the document.
Result<SentDocument> documentFor(const QString &uuid, const QString &kind, const QString &number)
{
    if (!isValidUid(uuid))
        return makeError(ErrorKind::Input, u"Geçersiz fatura kimliği (ETTN): \"%1\""_s.arg(uuid));
    auto found = findSentDocument(uuid, Database::Baglanti());
    if (!found)
        return found.error();
    SentDocument d;
    if (found.value()) {
        d = *found.value();
    } else if (kind.isEmpty()) {
        return makeError(ErrorKind::Input,
                         u"%1 şirket veritabanındaki gönderilen faturalar arasında bulunamadı; türünü "
                         u"--kind efatura|earsiv ile veriniz."_s.arg(uuid));
    } else {
        d.UUID = uuid;
    }
    if (kind == u"earsiv"_s) {
        d.Profileid = u"EARSIVFATURA"_s;
        d.SenderPostBoxName.clear();
    } else if (kind == u"efatura"_s) {
        if (d.Profileid.isEmpty() || d.isEArsiv())
            d.Profileid = u"TICARIFATURA"_s;
        d.SenderPostBoxName = u"(e-Fatura)"_s;
    }
    if (!number.isEmpty())
        d.InvoiceId = number;
    return d;
}

QJsonObject documentJson(const SentDocument &d)
{
    return {{u"UUID"_s, d.UUID},
            {u"InvoiceId"_s, d.InvoiceId},
            {u"Profileid"_s, d.Profileid},
            {u"kind"_s, d.isEArsiv() ? u"earsiv"_s : u"efatura"_s}};
}

QCoro::Task<int> pdf(Context &ctx)
{
    ArgReader args(ctx.args);
    const QString usage =
        u"Kullanım: efatura-cli pdf UUID --out KLASÖR [--kind efatura|earsiv] [--number NO]"_s;
    const QString out = args.option(u"out"_s);
    const QString kind = args.option(u"kind"_s);
    const QString number = args.option(u"number"_s);
    const QStringList rest = args.positional();
    if (rest.size() != 1 || out.isEmpty() || !args.unknownOption().isEmpty() ||
        (!kind.isEmpty() && kind != u"efatura"_s && kind != u"earsiv"_s))
        co_return ctx.usage(usage);
    if (const Status connected = ctx.connectDatabase(); !connected)
        co_return ctx.fail(connected.error());
    auto document = documentFor(rest.first().trimmed(), kind, number);
    if (!document)
        co_return ctx.fail(document.error());
    if (const Status made = ensureFolder(out); !made)
        co_return ctx.fail(made.error());

    auto saved = co_await saveSentPdf(integrator::TicketCache(), document.value(), QDir(out).absolutePath(),
                                      SentOptions::fromSettings());
    if (!saved)
        co_return ctx.fail(saved.error());
    if (ctx.json) {
        QJsonObject o = documentJson(document.value());
        o.insert(u"file"_s, saved.value());
        co_return ctx.printJson(o);
    }
    ctx.out << QDir::toNativeSeparators(saved.value()) << '\n';
    co_return Success;
}

QCoro::Task<int> mail(Context &ctx)
{
    ArgReader args(ctx.args);
    const QString usage =
        u"Kullanım: efatura-cli mail UUID [--to ADRES] [--kind efatura|earsiv] [--number NO]"_s;
    const QString to = args.option(u"to"_s);
    const QString kind = args.option(u"kind"_s);
    const QString number = args.option(u"number"_s);
    const QStringList rest = args.positional();
    if (rest.size() != 1 || !args.unknownOption().isEmpty() ||
        (!kind.isEmpty() && kind != u"efatura"_s && kind != u"earsiv"_s))
        co_return ctx.usage(usage);
    if (const Status connected = ctx.connectDatabase(); !connected)
        co_return ctx.fail(connected.error());
    auto document = documentFor(rest.first().trimmed(), kind, number);
    if (!document)
        co_return ctx.fail(document.error());
    QString recipient = to.trimmed();
    if (recipient.isEmpty()) {
        auto found = findMailRecipient(document.value(), Database::Baglanti());
        if (!found)
            co_return ctx.fail(found.error());
        recipient = found.value();
    }

    auto outcome = co_await mailSent(integrator::TicketCache(), document.value(), recipient,
                                     SentOptions::fromSettings());
    if (!outcome)
        co_return ctx.fail(outcome.error());
    if (!outcome->sent) {
        const Error refused =
            makeError(ErrorKind::Service, u"Hata Oluştu. Mail Gönderilemedi"_s, outcome->description);
        co_return ctx.fail(refused);
    }
    if (ctx.json) {
        QJsonObject o = documentJson(document.value());
        o.insert(u"receiver"_s, outcome->recipient);
        o.insert(u"sent"_s, true);
        if (!outcome->pdfyol.isEmpty())
            o.insert(u"attachment"_s, outcome->pdfyol);
        co_return ctx.printJson(o);
    }
    ctx.out << u"Mail Gönderildi: %1 -> %2"_s.arg(
                   document->InvoiceId.isEmpty() ? document->UUID : document->InvoiceId, outcome->recipient)
            << '\n';
    co_return Success;
}

} // namespace

EFATURA_CLI_COMMAND({u"pdf"_s, u"pdf UUID --out KLASÖR [--kind efatura|earsiv] [--number NO]"_s,
                     u"Gönderilen faturanın PDF'ini klasöre kaydeder"_s, pdf});
EFATURA_CLI_COMMAND({u"mail"_s, u"mail UUID [--to ADRES] [--kind efatura|earsiv]"_s,
                     u"Gönderilen faturayı müşteriye e-postayla gönderir"_s, mail});

} // namespace efatura::cli
