#include "SendRun.h"

#include "QueueListing.h"
#include "QueueStore.h"
#include "SendClaim.h"
#include "SendPlan.h"
#include "SendResolution.h"
#include "common/Clock.h"
#include "common/Routines.h"
#include "document/DocumentBuilder.h"
#include "document/RulesCheck.h"
#include "document/RulesQueue.h"
#include "settings/SendTimes.h"

#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <map>

using namespace Qt::Literals::StringLiterals;

namespace efatura {

using integrator::EArchiveStateResult;
using integrator::EInvoiceCustomerListResult;
using integrator::EnvelopeStateResult;
using integrator::IntegrationClient;
using sendplan::Operation;

namespace sendtext {
QString noConnection()
{
    return u"Entegratör Firma İle Bağlantı Kurulamadı. Lütfen Daha Sonra Tekrar Deneyiniz."_s;
}
QString noTicket()
{
    return u"Entegratör Firmadan Onay Bileti Alınamadı"_s;
}
QString nothingTicked()
{
    return u"Lütfen Seçim Yapınız"_s;
}
QString failedBox()
{
    return u"Faturanız Gönderilemedi Lütfen Daha Sonra Tekrar Deneyiniz. Hata Kodu : H-002"_s;
}
QString dateRefused(const QString &belgeno)
{
    return u"Fatura No : "_s + belgeno + u" Gönderilmedi. Geçersiz Fatura Tarihi"_s;
}
QString rulesRefused(const QString &belgeno, const QString &rule)
{
    return u"Fatura No : "_s + belgeno + u" Gönderilmedi. GİB kuralına uymuyor: "_s + rule;
}
QString serviceError(const QString &belgeno, int code, const QString &description)
{
    return u"Fatura No : "_s + belgeno + QString(10, u' ') + u"Hata Kodu:["_s + QString::number(code) +
           u"]"_s + QString(5, u' ') + shownText(description);
}
QString sentElsewhere(const QString &belgeno)
{
    return u"Fatura No : %1 başka bir iş istasyonundan gönderildi; bu çalıştırmada gönderilmedi."_s.arg(
        belgeno);
}
QString sendingElsewhere(const QString &belgeno, const QString &uuid)
{
    return u"Fatura No : %1 başka bir iş istasyonu tarafından gönderiliyor (ETTN: %2); bu çalıştırmada "
           "gönderilmedi."_s.arg(belgeno, uuid);
}
QString account(const SendRunResult &r)
{
    QString text = u"%1 gönderildi, %2 gönderilemedi, %3 sonucu bekleniyor"_s.arg(r.sent).arg(r.failed).arg(
        r.unresolved.size());
    if (r.byOthers > 0)
        text += u", %1 başka bir iş istasyonundan gönderildi"_s.arg(r.byOthers);
    if (r.skipped > 0)
        text += u", %1 artık kuyrukta değil"_s.arg(r.skipped);
    if (!r.unrecorded.isEmpty())
        text += u"; %1 gönderilen faturanın sonucu veritabanına yazılamadı"_s.arg(r.unrecorded.size());
    if (r.cancelled) {
        const int left = r.total - r.sent - r.failed - r.byOthers - r.skipped - int(r.unresolved.size());
        text += u"; gönderim durduruldu"_s;
        if (left > 0)
            text += u", %1 fatura gönderilmedi"_s.arg(left);
    }
    return text + u'.';
}
} // namespace sendtext

namespace {

// The part of a send answer the run keeps.
struct SendAnswer {
    bool successful = false;
    int errorCode = 0;
    QString description;
    QString envelopeId;
    std::optional<integrator::InvoiceStateResult> first;
};

template<typename R> SendAnswer answerOf(const R &r)
{
    SendAnswer a;
    a.successful = r.successful();
    a.errorCode = r.ErrorCode;
    a.description = r.ServiceResultDescription;
    a.envelopeId = r.InstanceIdentifier;
    if (!r.Invoices.isEmpty())
        a.first = r.Invoices.first();
    return a;
}

// Whether a send call may start for a claim, and whether one did. Every workstation leaves a claim alone
// for sendtimes::MinReleaseUnfoundS; a call starts only when it ends, at its time limit, well
// inside that (SendDeadlineS), timed from before the claim was asked for.
struct SendGate {
    QElapsedTimer sinceClaim;
    qint64 callMs = 0;
    bool started = false;

    std::optional<Error> refusal() const
    {
        const qint64 deadlineMs = qint64(sendtimes::SendDeadlineS) * 1000;
        if (sinceClaim.isValid() && sinceClaim.elapsed() + callMs <= deadlineMs)
            return std::nullopt;
        return makeError(
            ErrorKind::Internal,
            u"Gönderim çağrısı başlatılmadı: fatura %1 saniye önce gönderilmek üzere ayrıldı ve %2 saniyelik "
            "zaman sınırıyla çağrı %3 saniye içinde bitmeyebilirdi. Fatura yeniden gönderilebilir."_s.arg(
                QString::number(sinceClaim.isValid() ? sinceClaim.elapsed() / 1000 : -1),
                QString::number((callMs + 999) / 1000), QString::number(sendtimes::SendDeadlineS)));
    }
};

template<typename T> QCoro::Task<Result<T>> notStarted(Error error)
{
    co_return error;
}

// Every lambda is named before its co_await: GCC 12 destroys the captures of a lambda temporary inside
// a co_await expression twice. The gate is asked before each call: a repeat after a renewed ticket too.
QCoro::Task<Result<SendAnswer>> callSend(integrator::TicketCache tickets, sendplan::Plan plan, QString data,
                                         QString corporateCode, QString postBox,
                                         std::shared_ptr<SendGate> gate)
{
    switch (plan.operation) {
    case Operation::Invoice: {
        const auto send = [=](const IntegrationClient &c, const QString &t) {
            if (auto e = gate->refusal())
                return notStarted<EnvelopeStateResult>(*e);
            gate->started = true;
            return c.SendBase64StringInvoice(t, plan.fileType, data, corporateCode, plan.mapCode, postBox);
        };
        auto r = co_await tickets.run(send);
        if (!r)
            co_return r.error();
        co_return answerOf(r.value());
    }
    case Operation::InvoiceWithTemplateCode: {
        const auto send = [=](const IntegrationClient &c, const QString &t) {
            if (auto e = gate->refusal())
                return notStarted<EnvelopeStateResult>(*e);
            gate->started = true;
            return c.SendBase64StringInvoiceWithTemplateCode(t, plan.fileType, data, corporateCode,
                                                             plan.mapCode, postBox, plan.templateCode);
        };
        auto r = co_await tickets.run(send);
        if (!r)
            co_return r.error();
        co_return answerOf(r.value());
    }
    case Operation::EArchive: {
        const auto send = [=](const IntegrationClient &c, const QString &t) {
            if (auto e = gate->refusal())
                return notStarted<EArchiveStateResult>(*e);
            gate->started = true;
            return c.SendBase64StringEArchiveData(t, plan.fileType, data, corporateCode, plan.mapCode);
        };
        auto r = co_await tickets.run(send);
        if (!r)
            co_return r.error();
        co_return answerOf(r.value());
    }
    case Operation::EArchiveWithTemplateCode: {
        const auto send = [=](const IntegrationClient &c, const QString &t) {
            if (auto e = gate->refusal())
                return notStarted<EArchiveStateResult>(*e);
            gate->started = true;
            return c.SendBase64StringEArchiveDataWithTemplateCode(t, plan.fileType, data, corporateCode,
                                                                  plan.mapCode, plan.templateCode);
        };
        auto r = co_await tickets.run(send);
        if (!r)
            co_return r.error();
        co_return answerOf(r.value());
    }
    }
    co_return makeError(ErrorKind::Internal, u"Bilinmeyen gönderim işlemi."_s);
}

Result<QString> readDocument(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return makeError(ErrorKind::File,
                         u"Fatura dosyası okunamadı: %1"_s.arg(QDir::toNativeSeparators(path)),
                         file.errorString());
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    return QString::fromUtf8(bytes);
}

// The working list `hafizagidecek` from the ticked rows, with each row's prefix.
MemTable workingList(const MemTable &queueList, const ParameterRecord &params)
{
    MemTable work(queue::workingFields());
    for (int r = 0; r < queueList.rowCount(); ++r) {
        if (queueList.text(r, u"SECIM"_s) != u"True"_s)
            continue;
        const int w = work.append();
        for (const FieldDef &f : work.fields())
            if (f.name != u"PREFIX_BASLIK"_s)
                work.set(w, f.name, queueList.value(r, f.name));
        const bool efatura = queueList.text(r, u"FATURA_TIPI"_s) == queue::efaturaKind();
        work.set(w, u"PREFIX_BASLIK"_s,
                 sendplan::prefixFor(params, queueList.text(r, u"PERSONEL_KODU"_s), efatura));
    }
    return work;
}

// One working row on its way through the steps.
struct Invoice {
    QString belgeno;
    QString eId;
    bool efatura = false;
    QDate date; // TARIH
    QString prefix;
    QString buyer;                            // VKN, else TCKN
    QString uuid;                             // the document's, claimed in the database
    std::optional<PreparedDocument> prepared; // built, not yet checked against the rules nor written
    BuiltDocument doc;
    QString postBox;
    SendJournal::Attempt attempt;
    QElapsedTimer sinceClaim; // started before the claim was asked for: never shorter than its age
};

Invoice invoiceOf(const MemTable &work, int w)
{
    Invoice inv;
    inv.belgeno = work.text(w, u"BELGENO"_s);
    inv.eId = work.text(w, u"E_ID"_s);
    inv.efatura = work.text(w, u"FATURA_TIPI"_s) == queue::efaturaKind();
    inv.date = work.date(w, u"TARIH"_s);
    inv.prefix = work.text(w, u"PREFIX_BASLIK"_s);
    inv.buyer = work.text(w, u"VKN"_s).isEmpty() ? work.text(w, u"TCKN"_s) : work.text(w, u"VKN"_s);
    return inv;
}

// How a send call ended, as far as the program can tell.
struct CallOutcome {
    enum class Kind {
        Answered, // a well-formed answer at HTTP 200
        Refused,  // no send call made: nothing reached the integrator
        Unknown,  // anything else after the call started: the document may be there
    };
    Kind kind = Kind::Unknown;
    SendAnswer answer;
    std::optional<Error> error;
};

// A document built ahead under a stand-in UUID takes the one its claim gave: the same length, written once
// (cbc:UUID), so the bytes stay valid against the schema. False when that cannot be done; the document
// is then built again.
bool takeUuid(PreparedDocument &doc, const QString &standIn, const QString &claimed)
{
    const QByteArray from = standIn.toUtf8();
    const QByteArray to = claimed.toUtf8();
    if (from.isEmpty() || from.size() != to.size() || doc.xml.count(from) != 1 || doc.built.uuid != standIn)
        return false;
    doc.xml.replace(from, to);
    doc.built.uuid = claimed;
    doc.built.invoice.uuid = claimed;
    return true;
}

class Run {
public:
    Run(SendRunRequest &r, QString corporateCode) : req(r), m_corporateCode(std::move(corporateCode)) {}

    void memo(const QString &text)
    {
        // An answer may carry a description of any length; a line stays readable.
        const QString line = shownText(text, 4000);
        result.memo.append(line);
        if (req.memo)
            req.memo(line);
    }
    void fail(const QString &belgeno, const Error &e)
    {
        ++result.failed;
        memo(u"Fatura No : %1 Gönderilmedi. %2"_s.arg(belgeno, e.fullText()));
        if (req.invoiceFailed)
            req.invoiceFailed(belgeno, e);
    }
    bool cancelled() const { return req.cancelled && req.cancelled(); }

    // The sends of earlier runs: journal outcomes written, claimed invoices resolved.
    QCoro::Task<> settleEarlier();
    // One working row. False when the run must stop (cancelled).
    QCoro::Task<bool> sendOne(const MemTable &work, int w);
    // While the rules' Java process is starting, the next row not yet seen is built, to be claimed, checked
    // and sent in its turn: the start costs the run little time of its own, as in "Kontrol Et". Nothing is
    // claimed or said ahead; a row that cannot be built here is built again in its turn. False when there
    // is nothing more to do ahead.
    bool buildAhead(const MemTable &work);
    // The rows from `from` on, up to fifty, built (if they were not) and queued for the rules' check, which
    // runs in Java while this process waits for the integrator.
    void checkAhead(const MemTable &work, int from);

    SendRunRequest &req;
    SendRunResult result;

private:
    bool journalled(const Invoice &inv) const { return req.journal && !inv.attempt.id.isEmpty(); }
    bool stillQueued(const Invoice &inv);
    bool claimInvoice(Invoice &inv);
    void giveBack(const Invoice &inv);
    bool prepare(Invoice &inv);
    QCoro::Task<bool> buildDocument(Invoice &inv, const QString &standIn);
    bool prepareAhead(const MemTable &work, int k);
    QCoro::Task<bool> askPostBox(Invoice &inv);
    QCoro::Task<CallOutcome> sendDocument(Invoice &inv);
    QCoro::Task<> settle(const Invoice &inv, const CallOutcome &call);
    QCoro::Task<> recordAnswer(const Invoice &inv, const SendAnswer &answer);
    QCoro::Task<std::optional<Resolution>> lookUp(const Invoice &inv, bool refusedNow);

    QString m_corporateCode;
    std::optional<claim::Widths> m_widths; // read once per run
    // Rows built ahead, by row: the document with a stand-in UUID until the claim gives the real one.
    std::map<int, std::pair<QString, PreparedDocument>> m_ahead;
    int m_aheadTo = 0;  // the rows below it have been looked at ahead
    int m_queuedTo = 0; // the rows below it have been queued for the rules' check (or could not be built)

public:
    RulesBatch *rules = nullptr;
    // The documents built ahead, checked in turn under their stand-in UUIDs.
    RulesQueue *checks = nullptr;
};

QCoro::Task<bool> waitUnlessCancelled(const Run &run, int ms)
{
    // Short slices, so that Cancel is heard during the wait.
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms) {
        if (run.cancelled())
            co_return false;
        co_await QCoro::sleepFor(std::chrono::milliseconds(std::min<qint64>(100, ms - waited.elapsed())));
    }
    co_return !run.cancelled();
}

QCoro::Task<> Run::settleEarlier()
{
    ReconcileRequest r;
    r.db = req.db;
    r.tickets = req.tickets;
    r.journal = req.journal;
    r.releaseUnfoundS = req.releaseUnfoundS;
    const Reconciliation done = co_await reconcileSends(r);
    for (const QString &line : done.lines())
        memo(line);
}

// Still in the queue, and its date still allowed.
bool Run::stillQueued(const Invoice &inv)
{
    Result<std::optional<QString>> state = queue::currentState(inv.eId, req.db);
    if (!state) {
        fail(inv.belgeno, state.error());
        return false;
    }
    if (state->has_value() && state->value() == u"4"_s) {
        ++result.byOthers;
        memo(sendtext::sentElsewhere(inv.belgeno));
        return false;
    }
    if (!state->has_value() || state->value() != u"1"_s) {
        ++result.skipped;
        memo(
            state->has_value()
                ? u"Fatura No : %1 artık gönderilecek faturalar arasında değil (durum %2); atlandı."_s.arg(
                      inv.belgeno, state->value())
                : u"Fatura No : %1 gönderilecek faturalar listesinden silinmiş; atlandı."_s.arg(inv.belgeno));
        return false;
    }
    Result<bool> refused = queue::dateRefused(inv.date, req.db);
    if (!refused) {
        fail(inv.belgeno, refused.error());
        return false;
    }
    if (refused.value()) {
        ++result.failed;
        memo(sendtext::dateRefused(inv.belgeno));
        return false;
    }
    return true;
}

// Exactly one workstation gets past here with an invoice: the one whose conditional UPDATE of
// GIB_UUID committed.
bool Run::claimInvoice(Invoice &inv)
{
    inv.sinceClaim.start();
    const Result<QDateTime> now = claim::serverNow(req.db);
    if (!now) {
        fail(inv.belgeno, now.error());
        return false;
    }
    inv.uuid = claim::newUuid(now.value());
    const Result<claim::Outcome> taken = claim::take(inv.eId, inv.uuid, req.db);
    if (!taken) {
        fail(inv.belgeno, taken.error());
        return false;
    }
    if (taken.value() == claim::Outcome::Claimed)
        return true;
    if (taken.value() == claim::Outcome::NoHeader) {
        ++result.failed;
        memo(u"Fatura No : %1 Gönderilmedi. Faturanın başlık kaydı (fatura_ust, E_ID %2) bulunamadı."_s.arg(
            inv.belgeno, inv.eId));
        return false;
    }
    if (req.journal)
        (void)req.journal->refresh();
    const auto held = claim::holder(inv.eId, req.db);
    const QString other = held && held->has_value() ? held->value().uuid : QString();
    if (held && held->has_value() && held->value().recorded()) {
        ++result.byOthers;
        memo(sendtext::sentElsewhere(inv.belgeno));
    } else if (const auto own = req.journal ? req.journal->attempt(other) : std::nullopt;
               own && (own->state == SendJournal::State::Started || own->state == SendJournal::State::Sent)) {
        // An earlier send of this user whose outcome is open; its line came with the settling at the
        // start of the run.
        result.unresolved.append(inv.belgeno);
    } else {
        ++result.byOthers;
        memo(sendtext::sendingElsewhere(inv.belgeno, other));
    }
    return false;
}

void Run::giveBack(const Invoice &inv)
{
    if (const Status released = claim::release(inv.eId, inv.uuid, req.db); !released)
        memo(u"Fatura No : %1 gönderilmedi fakat veritabanında serbest bırakılamadı (%2); bir sonraki "
             "listelemede entegratörün listesinden kontrol edilecek."_s.arg(inv.belgeno,
                                                                            released.error().fullText()));
}

bool Run::prepare(Invoice &inv)
{
    BuildOptions build;
    build.kind = inv.efatura ? DocumentKind::EFatura : DocumentKind::EArsiv;
    build.outputFolder = req.outputFolder;
    build.uuid = inv.uuid;
    Result<PreparedDocument> prepared = prepareDocument(inv.belgeno, build, req.parameters, req.db);
    if (!prepared) {
        giveBack(inv);
        ++result.failed;
        memo(u"Fatura No : %1 Gönderilmedi. %2"_s.arg(inv.belgeno, prepared.error().fullText()));
        return false;
    }
    // One buyer, one number: the one the queue routes by (and asks the integrator about) must be the one
    // the document names, or the envelope goes to one party and the document to another.
    const QList<ubl::Identifier> &named =
        prepared->built.invoice.accountingCustomerParty.partyIdentifications;
    const QString documentBuyer = named.isEmpty() ? QString() : named.first().value;
    if (documentBuyer != inv.buyer.trimmed()) {
        giveBack(inv);
        ++result.failed;
        memo(u"Fatura No : %1 Gönderilmedi. Fatura %1: kuyruktaki alıcı numarası (e_fatura tablosunun VKN / "
             u"TCKN "
             "sütunu) %2, faturadaki alıcı numarası (fatura_ust tablosunun VNO / F_KIMLIKNO sütunu) %3; "
             "ikisi aynı "
             "olmalı. Yanlış olanı düzeltiniz."_s.arg(inv.belgeno, inv.buyer.trimmed(), documentBuyer));
        return false;
    }
    inv.prepared = std::move(prepared.value());
    return true;
}

// `standIn`: the stand-in UUID of the document when it was built ahead, whose check may have run already.
QCoro::Task<bool> Run::buildDocument(Invoice &inv, const QString &standIn)
{
    if (!inv.prepared && !prepare(inv))
        co_return false;
    const PreparedDocument *prepared = &*inv.prepared;
    // GİB's rules before anything is written or sent: the integrator would refuse the document anyway.
    // The UUID plays no part in them, so a check of the document built ahead holds for it.
    if (rules) {
        std::optional<QList<RuleFailure>> checked;
        if (!standIn.isEmpty())
            checked = co_await checks->take(standIn);
        if (!checked)
            checked =
                co_await checks->checkFirst(prepared->xml, inv.efatura ? RuleSet::EFatura : RuleSet::EArsiv);
        const QList<RuleFailure> broken = std::move(checked).value();
        if (const QString notice = rules->takeNotice(); !notice.isEmpty())
            memo(notice);
        if (!broken.isEmpty()) {
            giveBack(inv);
            ++result.failed;
            memo(sendtext::rulesRefused(inv.belgeno, ruleFailureText(broken)));
            co_return false;
        }
    }
    Result<BuiltDocument> doc = writeDocument(prepared->built, prepared->xml, prepared->folder);
    inv.prepared.reset();
    if (!doc) {
        giveBack(inv);
        ++result.failed;
        memo(u"Fatura No : %1 Gönderilmedi. %2"_s.arg(inv.belgeno, doc.error().fullText()));
        co_return false;
    }
    inv.doc = doc.value();
    co_return true;
}

QCoro::Task<bool> Run::askPostBox(Invoice &inv)
{
    const QString buyer = inv.buyer;
    const QDateTime issue(inv.date, Clock::now().time());
    const auto ask = [buyer, issue](const IntegrationClient &c, const QString &t) {
        return c.CheckCustomerTaxIdbyDate(t, buyer, issue);
    };
    Result<EInvoiceCustomerListResult> reg = co_await req.tickets.run(ask);
    if (!reg) {
        giveBack(inv);
        fail(inv.belgeno, reg.error());
        co_return false;
    }
    if (inv.efatura && !reg->successful()) {
        // Without the buyer's post-box an e-Fatura cannot be addressed.
        giveBack(inv);
        ++result.failed;
        memo(sendtext::serviceError(inv.belgeno, reg->ErrorCode, reg->ServiceResultDescription));
        co_return false;
    }
    inv.postBox.clear();
    if (!reg->CustomerInfoList.isEmpty() && reg->CustomerInfoList.first().IsExist)
        inv.postBox = reg->CustomerInfoList.first().Alias;
    co_return true;
}

QCoro::Task<CallOutcome> Run::sendDocument(Invoice &inv)
{
    CallOutcome out;
    out.kind = CallOutcome::Kind::Refused;
    Result<QString> text = readDocument(inv.doc.path);
    if (!text) {
        out.error = text.error();
        co_return out;
    }
    SendJournal::Attempt attempt;
    attempt.id = inv.uuid;
    attempt.eId = inv.eId;
    attempt.invoiceRef = inv.belgeno;
    attempt.efatura = inv.efatura;
    attempt.invoiceDate = inv.date;
    attempt.sendDate = req.runDate;
    if (req.journal) {
        if (const Status noted = req.journal->started(attempt); !noted) {
            // The claim keeps it from going out twice; without the journal an answer the database
            // cannot take would live only in the memo. Not sent.
            out.error = noted.error();
            co_return out;
        }
        inv.attempt = attempt;
    }
    const sendplan::Plan plan = sendplan::planFor(req.parameters, inv.efatura, inv.prefix);
    auto gate = std::make_shared<SendGate>();
    gate->sinceClaim = inv.sinceClaim;
    gate->callMs = req.tickets.client().config().timeoutMs;
    Result<SendAnswer> answer =
        co_await callSend(req.tickets, plan, base64encode2(text.value()), m_corporateCode, inv.postBox, gate);
    if (answer) {
        out.kind = CallOutcome::Kind::Answered;
        out.answer = answer.value();
        co_return out;
    }
    out.error = answer.error();
    // Only the service's well-formed answer at HTTP 200 is definitive. A SOAP fault may be a gateway's
    // after it forwarded the document; a transport error, a time-out, an HTTP status and an answer cut off
    // or unreadable say nothing either. Nothing is known to be refused once the call started.
    out.kind = gate->started ? CallOutcome::Kind::Unknown : CallOutcome::Kind::Refused;
    co_return out;
}

QCoro::Task<std::optional<Resolution>> Run::lookUp(const Invoice &inv, bool refusedNow)
{
    claim::ClaimedInvoice c;
    c.eId = inv.eId;
    c.belgeno = inv.belgeno;
    c.invoiceDate = inv.date;
    c.uuid = inv.uuid;
    c.claimedAt = claim::uuidTime(inv.uuid);
    ResolveOptions options;
    options.releaseUnfoundS = req.releaseUnfoundS;
    options.refusedNow = refusedNow;
    options.journal = req.journal;
    QList<claim::ClaimedInvoice> claims;
    claims.append(c);
    const QList<Resolution> done = co_await resolveClaims(claims, req.tickets, req.db, options);
    if (done.isEmpty())
        co_return std::nullopt;
    co_return done.first();
}

QCoro::Task<> Run::settle(const Invoice &inv, const CallOutcome &call)
{
    switch (call.kind) {
    case CallOutcome::Kind::Refused:
        giveBack(inv);
        if (journalled(inv) && call.error)
            (void)req.journal->failed(inv.attempt.id, call.error->fullText());
        fail(inv.belgeno, call.error.value_or(makeError(ErrorKind::Internal, u"Gönderilemedi."_s)));
        co_return;
    case CallOutcome::Kind::Unknown: {
        memo(u"Fatura No : %1 için entegratörden yanıt alınamadı: %2"_s.arg(inv.belgeno,
                                                                            call.error->fullText()));
        const std::optional<Resolution> res = co_await lookUp(inv, false);
        if (res && res->kind == Resolution::Kind::Recorded) {
            ++result.sent;
            memo(res->line());
        } else if (res && res->kind == Resolution::Kind::Released) {
            ++result.failed;
            memo(res->line());
        } else {
            result.unresolved.append(inv.belgeno);
            memo(res ? res->line()
                     : u"Fatura No : %1 entegratöre ulaşıp ulaşmadığı bilinmiyor; sonucu belli olana kadar "
                       "tekrar gönderilmeyecek."_s.arg(inv.belgeno));
        }
        co_return;
    }
    case CallOutcome::Kind::Answered:
        break;
    }
    const SendAnswer &answer = call.answer;
    if (answer.successful) {
        co_await recordAnswer(inv, answer);
        co_return;
    }
    const QString refusal = sendtext::serviceError(inv.belgeno, answer.errorCode, answer.description);
    if (refusedAsDuplicate(answer.description)) {
        // An earlier attempt whose answer was lost may have delivered this very document.
        const std::optional<Resolution> res = co_await lookUp(inv, true);
        if (res && res->kind == Resolution::Kind::Recorded) {
            ++result.sent;
            memo(u"Fatura No : %1 entegratörde zaten vardı (%2)."_s.arg(inv.belgeno, answer.description));
            memo(res->line());
            co_return;
        }
        if (!res || res->kind == Resolution::Kind::Unresolved) {
            result.unresolved.append(inv.belgeno);
            memo(refusal);
            if (res)
                memo(res->line());
            co_return;
        }
        // Released: the number belongs to another document; this one did not go.
        ++result.failed;
        memo(refusal);
        co_return;
    }
    giveBack(inv);
    if (journalled(inv))
        (void)req.journal->failed(inv.attempt.id, answer.description);
    ++result.failed;
    memo(refusal);
}

QCoro::Task<> Run::recordAnswer(const Invoice &inv, const SendAnswer &answer)
{
    ++result.sent;
    queue::SentRecord record{inv.eId, inv.efatura, answer.envelopeId, QString(), inv.uuid, req.runDate};
    if (answer.first) {
        record.invoiceNumber = answer.first->InvoiceId.trimmed();
        if (!answer.first->UUID.trimmed().isEmpty())
            record.uuid = answer.first->UUID.trimmed();
    }
    // The values go to the journal as the answer gave them, checked or not: it is the evidence that
    // the integrator took the document.
    const Status noted = journalled(inv) ? req.journal->sent(inv.attempt.id, record.envelopeId,
                                                             record.invoiceNumber, record.uuid)
                                         : makeError(ErrorKind::File, u"gönderim günlüğü yok"_s);
    if (!m_widths)
        m_widths = claim::columnWidths(req.db);
    if (const auto problem = claim::recordProblem(record, inv.uuid, *m_widths)) {
        memo(u"Fatura No : %1 gönderildi ancak entegratörün yanıtı kaydedilmedi: %2."_s.arg(inv.belgeno,
                                                                                            *problem));
        const std::optional<Resolution> res = co_await lookUp(inv, false);
        if (res && res->kind == Resolution::Kind::Recorded) {
            memo(res->line());
            co_return;
        }
        result.unresolved.append(inv.belgeno);
        memo(res ? res->line()
                 : u"Fatura No : %1 veritabanında gönderiliyor olarak kalıyor (ETTN %2)."_s.arg(inv.belgeno,
                                                                                                inv.uuid));
        co_return;
    }
    const Result<claim::Recording> written = claim::record(record, req.db);
    if (written && (written->kind == claim::Recording::Kind::Recorded ||
                    written->kind == claim::Recording::Kind::AlreadyRecorded)) {
        if (noted)
            (void)req.journal->recorded(inv.attempt.id);
        co_return;
    }
    result.unrecorded.append(inv.belgeno);
    const QString why =
        !written ? written.error().fullText()
        : written->kind == claim::Recording::Kind::HeldByOther
            ? u"fatura veritabanında başka bir ETTN (%1) ile tutuluyor"_s.arg(written->otherUuid)
            : u"fatura başlığı (fatura_ust) bulunamadı"_s;
    if (noted)
        memo(u"Fatura No : %1 gönderildi (Belge No: %2) fakat veritabanına kaydedilemedi: %3. Sonuç gönderim "
             "günlüğünde saklandı; veritabanı erişilebilir olduğunda kaydedilecek, tekrar gönderilmeyecek."_s
                 .arg(inv.belgeno, record.invoiceNumber, why));
    else
        memo(
            u"Fatura No : %1 gönderildi (Belge No: %2, ETTN: %3, Zarf: %4) fakat ne veritabanına ne gönderim "
            "günlüğüne kaydedilebildi: %5. Bu bilgileri not ediniz."_s.arg(
                inv.belgeno, record.invoiceNumber, record.uuid, record.envelopeId, why));
}

QCoro::Task<bool> Run::sendOne(const MemTable &work, int w)
{
    Invoice inv = invoiceOf(work, w);
    std::optional<std::pair<QString, PreparedDocument>> ahead;
    if (const auto found = m_ahead.find(w); found != m_ahead.end()) {
        ahead = std::move(found->second);
        m_ahead.erase(found);
    }
    if (!stillQueued(inv) || !claimInvoice(inv)) {
        if (ahead && checks)
            checks->forget(ahead->first);
        co_return true;
    }
    QString standIn;
    if (ahead && takeUuid(ahead->second, ahead->first, inv.uuid)) {
        standIn = ahead->first;
        inv.prepared = std::move(ahead->second);
    } else if (ahead && checks) {
        checks->forget(ahead->first);
    }
    if (!co_await buildDocument(inv, standIn))
        co_return true;
    if (req.waitMs > 0 && !co_await waitUnlessCancelled(*this, req.waitMs)) {
        giveBack(inv); // nothing has gone out for this invoice
        co_return false;
    }
    if (!co_await askPostBox(inv))
        co_return true;
    // The call is on its way once sendDocument first waits: the next rows are built and checked meanwhile.
    QCoro::Task<CallOutcome> sending = sendDocument(inv);
    checkAhead(work, w + 1);
    const CallOutcome call = co_await std::move(sending);
    co_await settle(inv, call);
    co_return true;
}

bool Run::buildAhead(const MemTable &work)
{
    const int k = m_aheadTo;
    if (!rules || k >= work.rowCount() || cancelled() || !rules->starting())
        return false;
    m_aheadTo = k + 1;
    prepareAhead(work, k);
    return true;
}

// Row k built under a stand-in UUID into m_ahead; false when it could not be (it is built in its turn).
bool Run::prepareAhead(const MemTable &work, int k)
{
    if (m_ahead.count(k) != 0)
        return true;
    const Invoice inv = invoiceOf(work, k);
    BuildOptions build;
    build.kind = inv.efatura ? DocumentKind::EFatura : DocumentKind::EArsiv;
    build.outputFolder = req.outputFolder;
    build.uuid = claim::newUuid(Clock::now());
    Result<PreparedDocument> prepared = prepareDocument(inv.belgeno, build, req.parameters, req.db);
    if (!prepared)
        return false;
    // Kept only when the buyer is the queue's (prepare says it otherwise, in the row's turn).
    const QList<ubl::Identifier> &named =
        prepared->built.invoice.accountingCustomerParty.partyIdentifications;
    if (named.isEmpty() || named.first().value != inv.buyer.trimmed())
        return false;
    m_ahead.emplace(k, std::pair(build.uuid, std::move(prepared.value())));
    return true;
}

void Run::checkAhead(const MemTable &work, int from)
{
    // Deep enough that a large document's check (a few hundred lines: a few hundred milliseconds) is done
    // before its turn; building one takes milliseconds, so no more than two are built while a call is out.
    constexpr int depth = 50;
    constexpr int buildsAtOnce = 2;
    if (!checks || !rules || !rules->rulesRun())
        return;
    m_queuedTo = std::max(m_queuedTo, from);
    for (int built = 0; m_queuedTo < std::min<int>(work.rowCount(), from + depth) && !cancelled();) {
        const int k = m_queuedTo;
        if (m_ahead.count(k) == 0) {
            if (built == buildsAtOnce)
                break;
            ++built;
        }
        ++m_queuedTo;
        if (!prepareAhead(work, k))
            continue;
        const auto &[standIn, prepared] = m_ahead.at(k);
        const bool efatura = work.text(k, u"FATURA_TIPI"_s) == queue::efaturaKind();
        checks->enqueue(standIn, prepared.xml, efatura ? RuleSet::EFatura : RuleSet::EArsiv);
    }
}

} // namespace

QCoro::Task<SendRunResult> runSend(SendRunRequest request)
{
    Run run(request, request.parameters.text(u"E_KULLANICIKODU"_s));
    if (!request.runDate.isValid())
        request.runDate = Clock::today();
    if (!request.queue || request.queue->isEmpty())
        co_return run.result;

    const MemTable work = workingList(*request.queue, request.parameters);
    run.result.total = work.rowCount();
    if (work.isEmpty()) {
        run.result.stopped = makeError(ErrorKind::Input, sendtext::nothingTicked());
        co_return run.result;
    }

    // The rules' Java process starts while the ticket is asked for and the earlier sends are settled.
    RulesBatch rules;
    RulesQueue checks(rules);
    run.rules = &rules;
    run.checks = &checks;

    Result<QString> ticket = co_await request.tickets.obtain();
    if (!ticket) {
        run.result.stopped =
            makeError(ErrorKind::Network, sendtext::noConnection(), ticket.error().fullText());
        co_return run.result;
    }
    if (ticket->isEmpty()) {
        run.result.stopped = makeError(ErrorKind::Service, sendtext::noTicket());
        run.result.relist = true;
        co_return run.result;
    }

    run.result.relist = true;
    co_await run.settleEarlier();
    if (const QString notice = rules.takeNotice(); !notice.isEmpty())
        run.memo(notice);

    for (int w = 0; w < work.rowCount(); ++w) {
        if (run.cancelled()) {
            run.result.cancelled = true;
            run.memo(u"Gönderim durduruldu; %1 fatura gönderilmedi."_s.arg(work.rowCount() - w));
            break;
        }
        if (request.progress)
            request.progress(w, work.rowCount(), work.text(w, u"BELGENO"_s));
        if (w == 0) {
            // The rows are built one after the other while Java starts; the UI is served in between.
            while (run.buildAhead(work))
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            run.checkAhead(work, 0);
        }
        if (!co_await run.sendOne(work, w)) {
            run.result.cancelled = true;
            run.memo(u"Gönderim durduruldu; %1 fatura gönderilmedi."_s.arg(work.rowCount() - w));
            break;
        }
    }
    co_await checks.finish();
    if (request.progress)
        request.progress(work.rowCount(), work.rowCount(), QString());
    co_return run.result;
}

} // namespace efatura
