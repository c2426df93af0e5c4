#pragma once

#include "SendJournal.h"
#include "common/Result.h"
#include "data/MemTable.h"
#include "data/ParameterRecord.h"
#include "integrator/Ticket.h"

#include <QCoroTask>
#include <QDate>
#include <QSqlDatabase>
#include <QStringList>

#include <functional>
#include <optional>

namespace efatura {

// "Gönder": sends every ticked row of the queue list, one after the other. First the sends of earlier
// runs whose outcome is not recorded are settled (the journal, then the integrator's sent lists). Per
// invoice, in named steps: the queue and date checks; the claim in the database (SendClaim.h), so that
// exactly one workstation sends it; the document build with the claimed UUID (and the listing's
// e-Fatura / e-Arşiv decision) and its check against GİB's rules (one Java process for the run); the wait;
// the buyer's post-box; the send operation the prefixes choose; and the outcome: recorded, given back after a
// definitive refusal, or resolved through the sent lists when it is unknown. Outcomes that are not a plain
// success go to the memo; the caller relists the queue afterwards whenever `relist` says so.
struct SendRunRequest {
    const MemTable *queue = nullptr; // hafizaliste with its SECIM marks
    ParameterRecord parameters;
    QSqlDatabase db;
    integrator::TicketCache tickets; // a new one for the run (the window's `webservis` keeps it)
    SendJournal *journal = nullptr;
    int waitMs = 2000;
    QDate runDate;        // GONDERIM_TARIH; today when empty
    QString outputFolder; // where documents are written; empty: E_FATURA_MUHURSUZ
    // A send of unknown outcome that the sent lists do not show is given back only this long after it
    // was claimed ([integrator] release_unfound_after_s).
    int releaseUnfoundS = 900;

    // Called before each invoice with the count done so far and the total.
    std::function<void(int done, int total, const QString &belgeno)> progress;
    // One line for the page's memo, as it happens.
    std::function<void(const QString &line)> memo;
    // An invoice that could not be sent because of an error of the call, file or database (the
    // window shows its "H-002" message once per such invoice).
    std::function<void(const QString &belgeno, const Error &error)> invoiceFailed;
    // Asked between invoices and during the wait: true stops before the next send.
    std::function<bool()> cancelled;
};

struct SendRunResult {
    // A message box that ended the run before any invoice (no selection, no ticket, no connection).
    std::optional<Error> stopped;
    bool relist = false;
    bool cancelled = false;
    int total = 0;    // ticked rows
    int sent = 0;     // accepted by the integrator in this run
    int byOthers = 0; // sent, or being sent, by another workstation: not a failure of this run
    int failed = 0;   // refused or not sent because of an error
    int skipped = 0;  // no longer in the queue
    QStringList memo;
    QStringList unrecorded; // BELGENO of invoices sent but not (yet) in the database
    QStringList unresolved; // BELGENO of invoices whose outcome is not known yet (they stay claimed)

    bool allSent() const
    {
        return !stopped && !cancelled && total > 0 && failed == 0 && sent + byOthers == total &&
               unrecorded.isEmpty() && unresolved.isEmpty();
    }
};

// The fixed texts of the run.
namespace sendtext {
QString noConnection(); // "Entegratör Firma İle Bağlantı Kurulamadı. Lütfen Daha Sonra Tekrar Deneyiniz."
QString noTicket();     // "Entegratör Firmadan Onay Bileti Alınamadı"
QString nothingTicked(); // "Lütfen Seçim Yapınız"
QString failedBox();     // "Faturanız Gönderilemedi Lütfen Daha Sonra Tekrar Deneyiniz. Hata Kodu : H-002"
QString dateRefused(const QString &belgeno);
// "Fatura No : X Gönderilmedi. GİB kuralına uymuyor: " and the rule's text.
QString rulesRefused(const QString &belgeno, const QString &rule);
QString serviceError(const QString &belgeno, int code, const QString &description);
QString sentElsewhere(const QString &belgeno);                         // recorded by another workstation
QString sendingElsewhere(const QString &belgeno, const QString &uuid); // claimed by another workstation
// The run's account: "n gönderildi, m gönderilemedi, k sonucu bekleniyor", and what else happened.
QString account(const SendRunResult &result);
} // namespace sendtext

QCoro::Task<SendRunResult> runSend(SendRunRequest request);

} // namespace efatura
