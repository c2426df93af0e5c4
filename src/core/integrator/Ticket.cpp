/*
 * Keeps one ticket per shared State, fetched from the integrator's GetFormsAuthenticationTicket
 * with the stored credentials, and lets concurrent callers share a single request: the first
 * caller marks the State as requesting, and later callers wait on TicketSettled's signal and copy
 * the stored answer. Beside the cache, free functions decide whether an error means the service
 * refused the ticket, and build and recognise the error used when no ticket could be had.
 */
#include "Ticket.h"

#include "data/DataModule1.h"
#include "data/ParameterRecord.h"

#include <QCoroSignal>
#include <QObject>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace efatura::integrator {

namespace {

// Wakes the callers waiting for a ticket request that another caller started.
class TicketSettled : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void settled();
};

// Matches case-insensitively by substring, so a detail such as "Oturum süresi doldu" counts
// because it contains "oturum".
bool mentionsTicket(const QString &text)
{
    static const QString words[] = {u"ticket"_s,   u"bilet"_s,          u"oturum"_s,
                                    u"session"_s,  u"authentication"_s, u"kimlik doğrulama"_s,
                                    u"yetkisiz"_s, u"unauthorized"_s};
    const QString lower = text.toLower();
    for (const QString &w : words)
        if (lower.contains(w))
            return true;
    return false;
}

// Negative, so it stays distinct from the HTTP 401 that isTicketRejected looks for in Network
// errors.
constexpr int NoTicketCode = -401;

} // namespace

struct TicketCache::State {
    State(IntegrationClient c, Credentials cr) : client(std::move(c)), credentials(std::move(cr)) {}

    IntegrationClient client;
    Credentials credentials;
    QString ticket;
    bool requesting = false;
    std::optional<Result<QString>> lastAnswer;
    TicketSettled settled;
};

Credentials Credentials::fromParameters(const ParameterRecord &record)
{
    return {record.text(u"E_KULLANICIKODU"_s), record.text(u"E_KULLANICIADI"_s), record.text(u"E_PAROLA"_s)};
}

Credentials Credentials::fromParameters()
{
    return fromParameters(DataModule1::instance().sqlbilgiler);
}

// Service errors are judged by their detail text; only Network errors with HTTP 401 or 403 count
// without looking at text.
bool isTicketRejected(const Error &error)
{
    if (error.kind == ErrorKind::Service)
        return mentionsTicket(error.detail);
    if (error.kind == ErrorKind::Network && (error.code == 401 || error.code == 403))
        return true;
    return false;
}

bool isTicketRejected(const ServiceAnswer &answer)
{
    return !answer.successful() && mentionsTicket(answer.ServiceResultDescription);
}

Error noTicketError()
{
    return makeError(ErrorKind::Service, u"Entegratör Firmadan Onay Bileti Alınamadı"_s, QString(),
                     NoTicketCode);
}

bool isNoTicket(const Error &error)
{
    // All three must hold, so a Service error that shares the code but carries a detail is not
    // taken for this one.
    return error.kind == ErrorKind::Service && error.code == NoTicketCode && error.detail.isEmpty();
}

TicketCache::TicketCache()
    : TicketCache(IntegrationClient::GetIntegrationServiceSoap(), Credentials::fromParameters())
{
}

TicketCache::TicketCache(IntegrationClient client, Credentials credentials)
    : m_state(std::make_shared<State>(std::move(client), std::move(credentials)))
{
}

const IntegrationClient &TicketCache::client() const
{
    return m_state->client;
}

const Credentials &TicketCache::credentials() const
{
    return m_state->credentials;
}

const IntegrationClient &TicketCache::clientOf(const State &state)
{
    return state.client;
}

QString TicketCache::ticket() const
{
    return m_state->ticket;
}

bool TicketCache::hasTicket() const
{
    return !m_state->ticket.isEmpty();
}

void TicketCache::clear()
{
    m_state->ticket.clear();
}

QCoro::Task<Result<QString>> TicketCache::obtain() const
{
    return obtainFor(m_state, false, QString());
}

QCoro::Task<Result<QString>> TicketCache::renew() const
{
    // The current ticket is passed as the rejected one, so a caller that finds a different ticket
    // already stored gets that one without a new request.
    return obtainFor(m_state, true, m_state->ticket);
}

// State is held by shared_ptr, which keeps it alive across the coroutine's suspensions.
QCoro::Task<Result<QString>> TicketCache::obtainFor(std::shared_ptr<State> state, bool renew,
                                                    QString rejected)
{
    // For example, renewing with rejected "A" while the stored ticket is already "B" returns "B"
    // at once.
    if (!state->ticket.isEmpty() && (!renew || state->ticket != rejected))
        co_return QString(state->ticket); // kept, or already renewed by another caller
    if (state->requesting) {
        co_await qCoro(&state->settled, &TicketSettled::settled);
        // lastAnswer is set before the signal is emitted, so it is always filled here.
        co_return Result<QString>(*state->lastAnswer);
    }
    state->requesting = true;
    // Cleared before the request, so a failed request leaves no ticket and hasTicket() is false in
    // the meantime.
    state->ticket.clear();
    const Credentials c = state->credentials;
    Result<QString> answer =
        co_await state->client.GetFormsAuthenticationTicket(c.CorporateCode, c.LoginName, c.Password);
    state->requesting = false;
    if (answer.ok()) {
        // A whitespace-only answer is stored as empty, so the next obtain() asks again.
        if (answer->trimmed().isEmpty())
            answer = QString(); // blanks are no ticket either
        state->ticket = answer.value();
    }
    state->lastAnswer = answer;
    Q_EMIT state->settled.settled();
    co_return answer;
}

} // namespace efatura::integrator

#include "Ticket.moc"
