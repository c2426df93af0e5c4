#pragma once

// The authentication ticket: obtained with the parameter record's E_KULLANICIKODU, E_KULLANICIADI and
// E_PAROLA, kept, passed first to every other operation, and renewed once when the service rejects it.
//
// Who keeps a ticket for how long is the caller's choice, by the life of its TicketCache:
// - the queue listing and the buyer check make a TicketCache for the one action and drop it;
// - a send run makes one for the run;
// - the working window keeps one (its `webservis` and `ticket`) for the sent lists, the incoming list and
//   their row actions; the viewer window keeps its own.
//
//   TicketCache cache;                                  // installation endpoint, parameter record
//   auto ticket = co_await cache.obtain();              // kept from now on
//   if (!ticket) ...                                    // transport error, fault
//   else if (ticket->isEmpty()) ...                     // no ticket granted: the caller's own message
//   auto list = co_await cache.run([&](const IntegrationClient &c, const QString &t) {
//       return c.GetEArchiveInvoicesByDate(t, start, end);
//   });
//
// run() obtains a ticket when none is kept. When the answer says the ticket was rejected (see
// isTicketRejected), it obtains a new ticket once and repeats the call; a second rejection is returned
// as it stands. Without a ticket run() returns noTicketError().
//
// A TicketCache is a handle: copies share one ticket. Calls in flight keep the shared state alive,
// so the owner may go away while one runs. Tickets and passwords are never logged.

#include "IntegrationClient.h"
#include "common/Result.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <type_traits>

namespace efatura {
class ParameterRecord;
}

namespace efatura::integrator {

struct Credentials {
    QString CorporateCode; // E_KULLANICIKODU
    QString LoginName;     // E_KULLANICIADI
    QString Password;      // E_PAROLA

    static Credentials fromParameters(const ParameterRecord &record);
    // From DataModule1's parameter record.
    static Credentials fromParameters();
};

// The service rejected the ticket (expired or unknown): a SOAP fault or an HTTP 401/403 that names the
// ticket or the session, or an answer with ServiceResult Error whose description does.
bool isTicketRejected(const Error &error);
bool isTicketRejected(const ServiceAnswer &answer);

// The error run() returns when the service grants no ticket.
Error noTicketError();
bool isNoTicket(const Error &error);

class TicketCache {
public:
    // The installation's client (GetIntegrationServiceSoap) and DataModule1's parameter record.
    TicketCache();
    TicketCache(IntegrationClient client, Credentials credentials);

    // The client, the program's `webservis`.
    const IntegrationClient &client() const;
    const Credentials &credentials() const;

    // The kept ticket; empty when none is kept.
    QString ticket() const;
    bool hasTicket() const;
    // Forgets the kept ticket.
    void clear();

    // The kept ticket, or a new one when none is kept. An empty value: the service granted none (nothing
    // is kept then, so the next call asks again). Concurrent callers share one request.
    QCoro::Task<Result<QString>> obtain() const;
    // Forgets the kept ticket and obtains a new one.
    QCoro::Task<Result<QString>> renew() const;

    // Calls `call(client, ticket)` with the kept ticket, renewing it once when the service rejects it.
    // `call` returns the client's QCoro::Task<Result<T>>.
    template<typename F>
    auto run(F call) const -> std::invoke_result_t<F, const IntegrationClient &, const QString &>;

private:
    struct State;
    static QCoro::Task<Result<QString>> obtainFor(std::shared_ptr<State> state, bool renew, QString rejected);
    static const IntegrationClient &clientOf(const State &state);

    std::shared_ptr<State> m_state;
};

template<typename F>
auto TicketCache::run(F call) const -> std::invoke_result_t<F, const IntegrationClient &, const QString &>
{
    using Task = std::invoke_result_t<F, const IntegrationClient &, const QString &>;
    using Value = typename Task::value_type; // Result<T>
    const std::shared_ptr<State> state = m_state;

    const auto rejected = [](const Value &r) {
        if (!r.ok())
            return isTicketRejected(r.error());
        if constexpr (std::is_base_of_v<ServiceAnswer, std::decay_t<decltype(r.value())>>)
            return isTicketRejected(static_cast<const ServiceAnswer &>(r.value()));
        return false;
    };

    Result<QString> ticket = co_await obtainFor(state, false, QString());
    if (!ticket)
        co_return ticket.error();
    if (ticket->isEmpty())
        co_return noTicketError();
    Value first = co_await call(clientOf(*state), ticket.value());
    if (!rejected(first))
        co_return first;
    Result<QString> renewed = co_await obtainFor(state, true, ticket.value());
    if (!renewed || renewed->isEmpty())
        co_return first;
    co_return co_await call(clientOf(*state), renewed.value());
}

} // namespace efatura::integrator
