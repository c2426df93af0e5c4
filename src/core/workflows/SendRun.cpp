#include "SendRun.h"

#include "QueueListing.h"
#include "QueueStore.h"
#include "RowLock.h"
#include "SendPlan.h"
#include "common/Clock.h"
#include "common/Routines.h"
#include "document/DocumentBuilder.h"

#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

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
QString serviceError(const QString &belgeno, int code, const QString &description)
{
    return u"Fatura No : "_s + belgeno + QString(10, u' ') + u"Hata Kodu:["_s + QString::number(code) +
           u"]"_s + QString(5, u' ') + description;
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

// Every lambda is named before its co_await: GCC 12 destroys the captures of a lambda temporary inside
// a co_await expression twice.
QCoro::Task<Result<SendAnswer>> callSend(integrator::TicketCache tickets, sendplan::Plan plan, QString data,
                                         QString corporateCode, QString postBox)
{
    switch (plan.operation) {
    case Operation::Invoice: {
        const auto send = [=](const IntegrationClient &c, const QString &t) {
            return c.SendBase64StringInvoice(t, plan.fileType, data, corporateCode, plan.mapCode, postBox);
        };
        auto r = co_await tickets.run(send);
        if (!r)
            co_return r.error();
        co_return answerOf(r.value());
    }
    case Operation::InvoiceWithTemplateCode: {
        const auto send = [=](const IntegrationClient &c, const QString &t) {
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
            return c.SendBase64StringEArchiveData(t, plan.fileType, data, corporateCode, plan.mapCode);
        };
        auto r = co_await tickets.run(send);
        if (!r)
            co_return r.error();
        co_return answerOf(r.value());
    }
    case Operation::EArchiveWithTemplateCode: {
        const auto send = [=](const IntegrationClient &c, const QString &t) {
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

// A call error after which the document may or may not be at the integrator: no HTTP answer came
// (time-out, connection dropped) or the answer could not be read.
bool outcomeUnknown(const Error &e)
{
    return e.kind == ErrorKind::Network && (e.code == 0 || e.code == 200);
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

class Run {
public:
    explicit Run(SendRunRequest &r) : req(r) {}

    void memo(const QString &line)
    {
        result.memo.append(line);
        if (req.memo)
            req.memo(line);
    }
    void fail(const QString &belgeno, const Error &e)
    {
        ++result.failed;
        memo(e.fullText());
        if (req.invoiceFailed)
            req.invoiceFailed(belgeno, e);
    }
    bool cancelled() const { return req.cancelled && req.cancelled(); }

    SendRunRequest &req;
    SendRunResult result;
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

// One working row. Returns false when the run must stop (cancelled).
QCoro::Task<bool> sendOne(Run &run, const MemTable &work, int w, QString corporateCode)
{
    SendRunRequest &req = run.req;
    const QString belgeno = work.text(w, u"BELGENO"_s);
    const QString eId = work.text(w, u"E_ID"_s);
    const bool efatura = work.text(w, u"FATURA_TIPI"_s) == queue::efaturaKind();

    // Another workstation or run may be sending the same invoice.
    RowLock lock;
    Result<RowLock::Outcome> locked = RowLock::tryTake(eId, req.db, lock);
    if (!locked) {
        run.fail(belgeno, locked.error());
        co_return true;
    }
    if (locked.value() == RowLock::Outcome::HeldElsewhere) {
        ++run.result.skipped;
        run.memo(u"Fatura No : %1 başka bir kullanıcı tarafından gönderiliyor; atlandı."_s.arg(belgeno));
        co_return true;
    }
    // A send the journal holds but the database does not know must never go out twice.
    if (req.journal) {
        // Another run of this user may have written to it since it was read.
        (void)req.journal->refresh();
        if (const auto blocking = req.journal->blocking(eId)) {
            ++run.result.skipped;
            if (blocking->state == SendJournal::State::Sent) {
                run.result.unrecorded.append(belgeno);
                run.memo(u"Fatura No : %1 daha önce gönderildi, henüz veritabanına kaydedilmedi; tekrar "
                         "gönderilmedi."_s.arg(belgeno));
            } else {
                run.memo(
                    u"Fatura No : %1 önceki gönderimin sonucu bilinmiyor; Gönderilen Faturalar listesinden "
                    "kontrol edilene kadar tekrar gönderilmeyecek."_s.arg(belgeno));
            }
            co_return true;
        }
    }

    Result<std::optional<QString>> state = queue::currentState(eId, req.db);
    if (!state) {
        run.fail(belgeno, state.error());
        co_return true;
    }
    if (!state->has_value() || state->value() != u"1"_s) {
        ++run.result.skipped;
        run.memo(
            state->has_value()
                ? u"Fatura No : %1 artık gönderilecek faturalar arasında değil (durum %2); atlandı."_s.arg(
                      belgeno, state->value())
                : u"Fatura No : %1 gönderilecek faturalar listesinden silinmiş; atlandı."_s.arg(belgeno));
        co_return true;
    }

    Result<bool> refused = queue::dateRefused(work.date(w, u"TARIH"_s), req.db);
    if (!refused) {
        run.fail(belgeno, refused.error());
        co_return true;
    }
    if (refused.value()) {
        ++run.result.failed;
        run.memo(sendtext::dateRefused(belgeno));
        co_return true;
    }

    BuildOptions build;
    build.kind = efatura ? DocumentKind::EFatura : DocumentKind::EArsiv;
    build.outputFolder = req.outputFolder;
    Result<BuiltDocument> doc = efaturaolustur(belgeno, build, req.parameters, req.db);
    if (!doc) {
        ++run.result.failed;
        run.memo(u"Fatura No : %1 Gönderilmedi. %2"_s.arg(belgeno, doc.error().fullText()));
        co_return true;
    }

    if (req.waitMs > 0 && !co_await waitUnlessCancelled(run, req.waitMs))
        co_return false; // nothing has gone out for this invoice

    const QString buyer = work.text(w, u"VKN"_s).isEmpty() ? work.text(w, u"TCKN"_s) : work.text(w, u"VKN"_s);
    const QDateTime issue(work.date(w, u"TARIH"_s), Clock::now().time());
    const auto ask = [buyer, issue](const IntegrationClient &c, const QString &t) {
        return c.CheckCustomerTaxIdbyDate(t, buyer, issue);
    };
    Result<EInvoiceCustomerListResult> reg = co_await req.tickets.run(ask);
    if (!reg) {
        run.fail(belgeno, reg.error());
        co_return true;
    }
    if (efatura && !reg->successful()) {
        // Without the buyer's post-box an e-Fatura cannot be addressed.
        ++run.result.failed;
        run.memo(sendtext::serviceError(belgeno, reg->ErrorCode, reg->ServiceResultDescription));
        co_return true;
    }
    QString postBox;
    if (!reg->CustomerInfoList.isEmpty() && reg->CustomerInfoList.first().IsExist)
        postBox = reg->CustomerInfoList.first().Alias;

    Result<QString> text = readDocument(doc->path);
    if (!text) {
        run.fail(belgeno, text.error());
        co_return true;
    }
    const QString data = base64encode2(text.value());
    const sendplan::Plan plan = sendplan::planFor(req.parameters, efatura, work.text(w, u"PREFIX_BASLIK"_s));

    SendJournal::Attempt attempt;
    attempt.id = doc->uuid;
    attempt.eId = eId;
    attempt.invoiceRef = belgeno;
    attempt.efatura = efatura;
    attempt.invoiceDate = work.date(w, u"TARIH"_s);
    attempt.sendDate = req.runDate;
    if (req.journal) {
        if (const Status noted = req.journal->started(attempt); !noted) {
            // Without the journal a failed database update could lose the outcome: do not send.
            run.fail(belgeno, noted.error());
            co_return true;
        }
    }

    Result<SendAnswer> answer = co_await callSend(req.tickets, plan, data, corporateCode, postBox);
    if (!answer) {
        if (req.journal && !outcomeUnknown(answer.error()))
            (void)req.journal->failed(attempt.id, answer.error().fullText());
        run.fail(belgeno, answer.error());
        if (outcomeUnknown(answer.error()))
            run.memo(
                u"Fatura No : %1 entegratöre ulaşıp ulaşmadığı bilinmiyor; bir sonraki listelemede "
                "Gönderilen Faturalar listesinden kontrol edilecek ve o zamana kadar tekrar gönderilmeyecek."_s
                    .arg(belgeno));
        co_return true;
    }
    if (!answer->successful) {
        if (req.journal)
            (void)req.journal->failed(attempt.id, answer->description);
        ++run.result.failed;
        run.memo(sendtext::serviceError(belgeno, answer->errorCode, answer->description));
        co_return true;
    }

    ++run.result.sent;
    queue::SentRecord record{eId, efatura, answer->envelopeId, QString(), doc->uuid, req.runDate};
    if (answer->first) {
        record.invoiceNumber = answer->first->InvoiceId;
        if (!answer->first->UUID.isEmpty())
            record.uuid = answer->first->UUID;
    } else {
        run.memo(u"Fatura No : %1 gönderildi; entegratör yanıtında belge numarası yok. Zarf %2 ve ETTN %3 "
                 "kaydedildi, belge numarası boş bırakıldı."_s.arg(belgeno, answer->envelopeId, record.uuid));
    }
    const Status journalled =
        req.journal ? req.journal->sent(attempt.id, record.envelopeId, record.invoiceNumber, record.uuid)
                    : Status();
    const Status written = queue::recordSent(record, req.db);
    if (written) {
        if (req.journal && journalled)
            (void)req.journal->recorded(attempt.id);
        co_return true;
    }
    run.result.unrecorded.append(belgeno);
    if (journalled && req.journal)
        run.memo(
            u"Fatura No : %1 gönderildi (Belge No: %2) fakat veritabanına kaydedilemedi: %3. Sonuç gönderim "
            "günlüğünde saklandı; veritabanı erişilebilir olduğunda kaydedilecek, tekrar gönderilmeyecek."_s
                .arg(belgeno, record.invoiceNumber, written.error().fullText()));
    else
        run.memo(
            u"Fatura No : %1 gönderildi (Belge No: %2, ETTN: %3, Zarf: %4) fakat ne veritabanına ne gönderim "
            "günlüğüne kaydedilebildi: %5. Bu bilgileri not ediniz."_s.arg(
                belgeno, record.invoiceNumber, record.uuid, record.envelopeId, written.error().fullText()));
    co_return true;
}

} // namespace

QCoro::Task<SendRunResult> runSend(SendRunRequest request)
{
    Run run(request);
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
    if (request.journal) {
        const JournalReplay replay = applyPendingSends(*request.journal, request.db);
        for (const QString &line : replay.messages())
            run.memo(line);
    }

    const QString corporateCode = request.parameters.text(u"E_KULLANICIKODU"_s);
    for (int w = 0; w < work.rowCount(); ++w) {
        if (run.cancelled()) {
            run.result.cancelled = true;
            run.memo(u"Gönderim durduruldu; %1 fatura gönderilmedi."_s.arg(work.rowCount() - w));
            break;
        }
        if (request.progress)
            request.progress(w, work.rowCount(), work.text(w, u"BELGENO"_s));
        if (!co_await sendOne(run, work, w, corporateCode)) {
            run.result.cancelled = true;
            run.memo(u"Gönderim durduruldu; %1 fatura gönderilmedi."_s.arg(work.rowCount() - w));
            break;
        }
    }
    if (request.progress)
        request.progress(work.rowCount(), work.rowCount(), QString());
    co_return run.result;
}

} // namespace efatura
