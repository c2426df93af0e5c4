// Sent documents, as the page "Gönderilen Faturalar" and its viewer handle them: "sent" lists them,
// "get" writes a rendering to a file, "pdf" saves the PDF into a folder, "mail" sends it to the customer
// (e-Arşiv through the integrator, e-Fatura as an attachment over the parameter record's mail account) and
// "cancel" cancels it. Each runs the workflow the window runs.
#include "Command.h"
#include "Lists.h"
#include "ServiceJson.h"
#include "common/Clock.h"
#include "common/Files.h"
#include "common/TurkishFormat.h"
#include "data/DataModule1.h"
#include "data/Database.h"
#include "integrator/SoapCodec.h"
#include "integrator/Ticket.h"
#include "workflows/IncomingInvoices.h"
#include "workflows/SentInvoices.h"

#include <QDir>
#include <QJsonArray>

using namespace Qt::Literals::StringLiterals;

namespace efatura::cli {

namespace {

// "efatura" or "earsiv" as a kind; nothing for any other text.
std::optional<SentKind> sentKind(const QString &text)
{
    if (text == u"efatura"_s)
        return SentKind::EFatura;
    if (text == u"earsiv"_s)
        return SentKind::EArsiv;
    return std::nullopt;
}

// The "kind" value in JSON output, chosen by whether the document counts as e-Arşiv.
QString kindName(bool earsiv)
{
    return earsiv ? u"earsiv"_s : u"efatura"_s;
}

// The document by its UUID: the company database says which kind it is and its number; `kind` and
// `number` say it when the database does not know the document.
Result<SentDocument> documentFor(const QString &uuid, std::optional<SentKind> kind, const QString &number)
{
    // The UUID is checked before the database is asked, so a malformed value never reaches the
    // lookup.
    if (!isValidUid(uuid))
        return makeError(ErrorKind::Input, u"Geçersiz fatura kimliği (ETTN): \"%1\""_s.arg(uuid));
    // The lookup fails as a whole on a database error. An empty optional inside a success means
    // the document is not in the company database.
    auto found = findSentDocument(uuid, Database::Baglanti());
    if (!found)
        return found.error();
    SentDocument d;
    if (found.value()) {
        d = *found.value();
    } else if (!kind) {
        return makeError(ErrorKind::Input,
                         u"%1 şirket veritabanındaki gönderilen faturalar arasında bulunamadı; türünü "
                         u"--kind efatura|earsiv ile veriniz."_s.arg(uuid));
    } else {
        // Only the UUID is known here. The kind and --number below fill in the rest.
        d.UUID = uuid;
    }
    // An explicit kind overrides the database. e-Arşiv forces EARSIVFATURA and clears the sender
    // post box. e-Fatura keeps a stored profile that is not e-Arşiv, otherwise it sets
    // TICARIFATURA, and it sets the post box to "(e-Fatura)". For example, a stored EARSIVFATURA
    // with --kind efatura becomes TICARIFATURA. Without --kind the stored values stand.
    if (kind == SentKind::EArsiv) {
        d.Profileid = u"EARSIVFATURA"_s;
        d.SenderPostBoxName.clear();
    } else if (kind == SentKind::EFatura) {
        if (d.Profileid.isEmpty() || d.isEArsiv())
            d.Profileid = u"TICARIFATURA"_s;
        d.SenderPostBoxName = u"(e-Fatura)"_s;
    }
    // --number replaces the invoice number from the database; an empty one leaves it unchanged.
    if (!number.isEmpty())
        d.InvoiceId = number;
    return d;
}

// The fields shared by the JSON output of pdf, mail and cancel.
QJsonObject documentJson(const SentDocument &d)
{
    return {{u"UUID"_s, d.UUID},
            {u"InvoiceId"_s, d.InvoiceId},
            {u"Profileid"_s, d.Profileid},
            {u"kind"_s, kindName(d.isEArsiv())}};
}

QCoro::Task<int> sentList(Context &ctx)
{
    ArgReader args(ctx.args);
    // A missing or unrecognised --kind gives std::nullopt, which leads to the usage text below.
    const auto kind = sentKind(args.option(u"kind"_s));
    const QString usage = u"Kullanım: efatura-cli sent --kind efatura|earsiv --from TARİH --to TARİH"_s;
    const auto range = readDateRange(args);
    if (!args.positional().isEmpty() || !args.unknownOption().isEmpty() || !kind)
        co_return ctx.usage(usage);
    // A bad date range prints its own message followed by the usage text.
    if (!range)
        co_return ctx.usage(range.error().message + u"\n"_s + usage);
    if (const Status connected = ctx.connectDatabase(); !connected)
        co_return ctx.fail(connected.error());

    const Result<MemTable> list = co_await fetchSent(*kind, range.value());
    if (!list)
        co_return ctx.fail(list.error());
    const MemTable &t = list.value();
    if (ctx.json) {
        // The rows are printed under "Invoices", next to a fixed ServiceResult of Successful,
        // following the service's answer layout.
        co_return ctx.printRowsJson({{u"ServiceResult"_s, u"Successful"_s}}, u"Invoices"_s, t);
    }
    ctx.out << u"Fatura No\tTarih\tFirma\tTutar\tDurum\tETTN"_s << '\n';
    for (int r = 0; r < t.rowCount(); ++r) {
        // Amounts in the lists' Turkish form; the service's own text when it is not a decimal.
        const QString payable = t.text(r, u"Payableamount"_s);
        const std::optional<double> value = serviceDecimal(payable);
        // The output is tab-separated, so it can be split by column. The header line above gives
        // the column order.
        ctx.out << t.text(r, u"InvoiceId"_s) << '\t' << t.text(r, u"Issuedate"_s) << '\t'
                << t.text(r, u"Partyname"_s) << '\t' << (value ? formatAmount(*value) : payable) << '\t'
                << t.text(r, u"StatusDescription"_s) << '\t' << t.text(r, u"UUID"_s) << '\n';
    }
    ctx.out << u"%1 fatura"_s.arg(t.rowCount()) << '\n';
    co_return Success;
}

QCoro::Task<int> getDocument(Context &ctx)
{
    ArgReader args(ctx.args);
    const QString out = args.option(u"out"_s);
    const QString kind = args.option(u"kind"_s);
    const QStringList rest = args.positional();
    const QString usage =
        u"Kullanım: efatura-cli get html|pdf|xml UUID --out DOSYA [--kind efatura|earsiv|incoming]"_s;
    if (rest.size() != 2 || out.isEmpty() || !args.unknownOption().isEmpty())
        co_return ctx.usage(usage);
    // The format is matched case-insensitively and the UUID is trimmed. The --kind text is
    // compared as it was typed.
    const QString format = rest.at(0).toLower();
    const QString uuid = rest.at(1).trimmed();
    // --kind may be empty, "incoming", "efatura" or "earsiv"; any other value gives the usage
    // text.
    const bool incoming = kind == u"incoming"_s;
    if ((format != u"html"_s && format != u"pdf"_s && format != u"xml"_s) ||
        (!kind.isEmpty() && !incoming && !sentKind(kind)))
        co_return ctx.usage(usage);
    const Rendering rendering = format == u"html"_s  ? Rendering::Html
                                : format == u"pdf"_s ? Rendering::Pdf
                                                     : Rendering::Xml;
    if (const Status connected = ctx.connectDatabase(); !connected)
        co_return ctx.fail(connected.error());

    // Starts as an Internal error so it holds a value until one of the two branches below assigns
    // the real answer.
    Result<integrator::InvoiceInfoResult> answer = makeError(ErrorKind::Internal, QString());
    if (incoming) {
        // An incoming document is not looked up in the database, so its UUID is checked here
        // instead of in documentFor.
        if (!isValidUid(uuid))
            co_return ctx.fail(
                makeError(ErrorKind::Input, u"Geçersiz fatura kimliği (ETTN): \"%1\""_s.arg(uuid)));
        answer = co_await fetchIncomingRendering(integrator::TicketCache(), uuid, rendering);
    } else {
        // The kind decides how the document is asked for; the company database knows it when --kind is
        // left out.
        const auto document = documentFor(uuid, sentKind(kind), QString());
        if (!document)
            co_return ctx.fail(document.error());
        answer = co_await fetchSentRendering(integrator::TicketCache(), document.value(), rendering);
    }
    if (!answer)
        co_return ctx.fail(answer.error());
    QJsonObject json = toJson(answer.value());
    // A refusal from the service exits through refused with the service's own error code and
    // description, and the full answer as JSON.
    if (!answer->successful())
        co_return ctx.refused(answer->ErrorCode, answer->ServiceResultDescription, json);
    // A successful answer with no content is still a failure, and no file is written.
    if (answer->ReturnValue.isEmpty())
        co_return ctx.fail(
            makeError(ErrorKind::Service, u"Entegratör belgenin içeriğini göndermedi (%1)."_s.arg(uuid)));
    // The file is written only after every check has passed. The write is atomic, so a failure
    // does not leave a half-written file at `out`.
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

QCoro::Task<int> pdf(Context &ctx)
{
    ArgReader args(ctx.args);
    const QString usage =
        u"Kullanım: efatura-cli pdf UUID --out KLASÖR [--kind efatura|earsiv] [--number NO]"_s;
    const QString out = args.option(u"out"_s);
    const QString kind = args.option(u"kind"_s);
    const QString number = args.option(u"number"_s);
    const QStringList rest = args.positional();
    // --kind is checked here so that a wrong value is a usage error rather than being silently
    // ignored.
    if (rest.size() != 1 || out.isEmpty() || !args.unknownOption().isEmpty() ||
        (!kind.isEmpty() && !sentKind(kind)))
        co_return ctx.usage(usage);
    if (const Status connected = ctx.connectDatabase(); !connected)
        co_return ctx.fail(connected.error());
    auto document = documentFor(rest.first().trimmed(), sentKind(kind), number);
    if (!document)
        co_return ctx.fail(document.error());
    // The folder is created before the integrator is asked, so a bad path fails without using a
    // service call.
    if (const Status made = ensureFolder(out); !made)
        co_return ctx.fail(made.error());

    // The folder is passed as an absolute path. The returned path of the saved file is what gets
    // printed.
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
    if (rest.size() != 1 || !args.unknownOption().isEmpty() || (!kind.isEmpty() && !sentKind(kind)))
        co_return ctx.usage(usage);
    if (const Status connected = ctx.connectDatabase(); !connected)
        co_return ctx.fail(connected.error());
    auto document = documentFor(rest.first().trimmed(), sentKind(kind), number);
    if (!document)
        co_return ctx.fail(document.error());
    // Without --to, the recipient is looked up in the database for this document. A failed lookup
    // stops the command.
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
    // A refused mail becomes a Service error that carries the service's description as detail.
    if (!outcome->sent) {
        const Error refused =
            makeError(ErrorKind::Service, u"Hata Oluştu. Mail Gönderilemedi"_s, outcome->description);
        co_return ctx.fail(refused);
    }
    if (ctx.json) {
        QJsonObject o = documentJson(document.value());
        o.insert(u"receiver"_s, outcome->recipient);
        o.insert(u"sent"_s, true);
        // The attachment path is included only when the outcome reports one, as with the e-Fatura
        // mail that goes out as an attachment.
        if (!outcome->pdfyol.isEmpty())
            o.insert(u"attachment"_s, outcome->pdfyol);
        co_return ctx.printJson(o);
    }
    // The invoice number is shown, or the UUID when the number is unknown.
    ctx.out << u"Mail Gönderildi: %1 -> %2"_s.arg(
                   document->InvoiceId.isEmpty() ? document->UUID : document->InvoiceId, outcome->recipient)
            << '\n';
    co_return Success;
}

// The document as the list page would show it: its row of the integrator's sent list, on the days the
// database says it was sent (or --date names), and so with the list's tax total as the cancel amount.
QCoro::Task<Result<SentDocument>> listedDocument(integrator::TicketCache cache, SentKind kind, QString uuid,
                                                 QDate sentOn)
{
    SentDays days;
    if (sentOn.isValid()) {
        // --date gives a three-day window, one day on each side: a date of 10.03 searches 09.03 to
        // 11.03. The third field, `recorded`, is set to true because the day is known.
        days = {sentOn.addDays(-1), sentOn.addDays(1), true};
    } else {
        // Without --date, the days are taken from the database's record of the send, measured
        // against today's date.
        auto recorded = sentListDays(uuid, Database::Baglanti(), Clock::today());
        if (!recorded)
            co_return recorded.error();
        days = recorded.value();
    }
    // A failed search is returned as it is. A successful search that finds nothing is handled
    // below.
    auto found = co_await findInSentList(cache, kind, uuid, days);
    if (!found)
        co_return found.error();
    // If the document is not in the list, no cancel request is sent. The hint to use --date is
    // added only when the days were not recorded.
    if (!found.value()) {
        const QString which = kind == SentKind::EArsiv ? u"e-Arşiv"_s : u"e-Fatura"_s;
        const QString span = u"%1 - %2"_s.arg(formatDate(days.from), formatDate(days.to));
        co_return makeError(
            ErrorKind::Service,
            u"%1, entegratörün %2 tarihli gönderilen %3 listesinde yok. İptal isteği "
            u"gönderilmedi.%4"_s.arg(
                uuid, span, which, days.recorded ? QString() : u" Gönderildiği günü --date ile veriniz."_s));
    }
    co_return *found.value();
}

QCoro::Task<int> cancel(Context &ctx)
{
    ArgReader args(ctx.args);
    const QString amountText = args.option(u"amount"_s);
    const Result<QDate> sentOn = readDateOption(args, u"date"_s, QDate());
    const QStringList rest = args.positional();
    const QString usage =
        u"Kullanım: efatura-cli cancel efatura|earsiv UUID [--date GÖNDERİM-TARİHİ]\n"
        "         efatura-cli cancel earsiv UUID --amount TUTAR (listede olmayan belge için; nokta ile, "
        "örneğin 18.00)"_s;
    if (rest.size() != 2 || !args.unknownOption().isEmpty())
        co_return ctx.usage(usage);
    const auto kind = sentKind(rest.at(0));
    const QString uuid = rest.at(1).trimmed();
    // --amount is accepted only for e-Arşiv. Combining it with efatura, or giving an unknown kind,
    // prints the usage text.
    if (!kind || (kind == SentKind::EFatura && !amountText.isEmpty()))
        co_return ctx.usage(usage);
    if (!sentOn)
        co_return ctx.usage(sentOn.error().message);
    std::optional<double> amount;
    if (!amountText.isEmpty()) {
        // The amount must be a dot decimal: "18.00" is accepted, while "18,00" fails isDecimal and
        // is refused. A negative amount is refused; zero is allowed.
        amount =
            integrator::wire::isDecimal(amountText) ? integrator::decimalValue(amountText) : std::nullopt;
        if (!amount)
            co_return ctx.usage(u"Geçersiz tutar: %1 (nokta ile yazınız, örneğin 18.00)"_s.arg(amountText));
        if (*amount < 0)
            co_return ctx.usage(u"İptal tutarı eksi olamaz: %1"_s.arg(amountText));
    }
    if (!isValidUid(uuid))
        co_return ctx.usage(u"Geçersiz fatura kimliği (ETTN): \"%1\""_s.arg(uuid));
    if (const Status connected = ctx.connectDatabase(); !connected)
        co_return ctx.fail(connected.error());

    // One ticket for the look-up and the cancel, as the viewer keeps one.
    integrator::TicketCache cache;
    Result<SentDocument> document = makeError(ErrorKind::Internal, QString());
    // With --amount, the sent list is skipped: the document comes from the database or from the
    // kind, and the given amount becomes its tax total. Otherwise the list row supplies the
    // document and its amount.
    if (amount) {
        document = documentFor(uuid, kind, QString());
        if (document)
            document->TaxTotalAmount = *amount;
    } else {
        document = co_await listedDocument(cache, *kind, uuid, sentOn.value());
    }
    if (!document)
        co_return ctx.fail(document.error());

    // The same cache as the look-up is used, so the cancel reuses the ticket already obtained.
    const auto outcome = co_await cancelSent(cache, document.value(), SentOptions::fromSettings());
    if (!outcome)
        co_return ctx.fail(outcome.error());
    // The JSON is built for both outcomes, because a refusal also passes it to refused.
    QJsonObject json = documentJson(document.value());
    json.insert(u"ServiceResult"_s, outcome->cancelled ? u"Successful"_s : u"Error"_s);
    json.insert(u"ServiceResultDescription"_s, outcome->description);
    json.insert(u"ErrorCode"_s, outcome->errorCode);
    // TotalAmount is reported only for e-Arşiv, formatted from the tax total used for the cancel.
    if (document->isEArsiv())
        json.insert(u"TotalAmount"_s, cancelAmountText(document->TaxTotalAmount));
    // In text mode a refusal first prints "İptal Başarısız" to the error stream, then exits
    // through refused with the service's code.
    if (!outcome->cancelled) {
        if (!ctx.json)
            ctx.err << u"İptal Başarısız"_s << '\n';
        co_return ctx.refused(outcome->errorCode, outcome->description, json);
    }
    if (ctx.json)
        co_return ctx.printJson(json);
    // The invoice number is shown, or the UUID when the number is empty.
    const QString number = document->InvoiceId.isEmpty() ? document->UUID : document->InvoiceId;
    // A repeated cancel (its first answer lost): the service says it is cancelled already, which is done.
    if (outcome->cancelledEarlier)
        ctx.out << u"Fatura daha önce iptal edilmiş: %1"_s.arg(number) << '\n';
    else
        ctx.out << u"Fatura İptal Edildi: %1"_s.arg(number) << '\n';
    co_return Success;
}

} // namespace

EFATURA_CLI_COMMAND({u"sent"_s, u"sent --kind efatura|earsiv --from D --to D"_s,
                     u"Gönderilen faturaları entegratörden listeler"_s, sentList});
EFATURA_CLI_COMMAND({u"get"_s, u"get html|pdf|xml UUID --out DOSYA [--kind efatura|earsiv|incoming]"_s,
                     u"Bir belgenin HTML, PDF ya da XML halini dosyaya yazar"_s, getDocument});
EFATURA_CLI_COMMAND({u"pdf"_s, u"pdf UUID --out KLASÖR [--kind efatura|earsiv] [--number NO]"_s,
                     u"Gönderilen faturanın PDF'ini klasöre kaydeder"_s, pdf});
EFATURA_CLI_COMMAND({u"mail"_s, u"mail UUID [--to ADRES] [--kind efatura|earsiv] [--number NO]"_s,
                     u"Gönderilen faturayı müşteriye e-postayla gönderir"_s, mail});
EFATURA_CLI_COMMAND({u"cancel"_s, u"cancel efatura|earsiv UUID [--date D] [--amount A]"_s,
                     u"Gönderilen faturayı iptal eder (zarfı ve tutarı kendisi bulur)"_s, cancel});

} // namespace efatura::cli
