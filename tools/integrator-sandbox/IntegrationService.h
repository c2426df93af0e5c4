#pragma once

// The 18 operations of the integrator's SOAP service, answered from the sandbox's state.

#include "SandboxState.h"
#include "document/RulesCheck.h"

#include <QByteArray>

namespace efatura::sandbox {

struct SoapReply {
    int status = 200;
    QByteArray body;
    QString operation; // empty when the request could not be read
};

class IntegrationService {
public:
    explicit IntegrationService(SandboxState &state);

    // Answers one POST to the service address. `soapAction` is the header as sent (quotes allowed).
    SoapReply handle(const QByteArray &soapAction, const QByteArray &body);

    // Every document sent is checked against the schema and GİB's rules, as an integrator does. The
    // rules run in one long-lived Java process, started here in the background (it takes seconds) so
    // that it is ready when the first document comes.
    void startRules();
    // The rules of a received document: the broken ones, or an Error when they cannot be checked.
    Result<QList<RuleFailure>> checkRules(const QByteArray &xml, RuleSet set);
    // Why the rules are not checked here (no Java or Saxon), empty when they are.
    QString rulesUnavailable() const { return m_rulesUnavailable; }
    // "unavailable", "stopped", "starting", "ready" or "failed", for the admin interface.
    QString rulesState();

    // Error codes of ServiceResult Error answers.
    enum Code {
        WrongCorporateCode = 1003,
        UnsupportedFileType = 1004,
        BadBase64 = 1005,
        SchemaInvalid = 1006,
        WrongSender = 1007,
        WrongProfile = 1008,
        UnknownPostbox = 1009,
        DuplicateUuid = 1010,
        DuplicateNumber = 1011,
        BadTemplateCode = 1012,
        BadDate = 1013,
        RulesBroken = 1014,
        BadMapCode = 1015,
        RulesNotChecked = 1016,
        DoesNotAddUp = 1017,
        NotFound = 1020,
        BadValueType = 1021,
        AlreadyAnswered = 1030,
        CannotAnswerBasic = 1031,
        NotCancellable = 1040,
        AlreadyCancelled = 1041,
        BadAmount = 1043,
        BadMailAddress = 1050,
        BadIdentifier = 1060,
    };

private:
    SandboxState &m_state;
    RulesChecker m_rules;
    QString m_rulesUnavailable;
};

// The fault the service sends for a ticket it does not know or that has expired.
QByteArray ticketFault();

} // namespace efatura::sandbox
