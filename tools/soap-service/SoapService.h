#pragma once

// The service side of the integrator's SOAP envelope: reading a request and writing answers and faults
// as the integrator's service does. Only the sandbox, the tests, the benchmarks and the fuzzer use it;
// the program itself only ever writes requests and reads answers (SoapCodec).

#include "common/Result.h"
#include "integrator/IntegrationTypes.h"
#include "integrator/SoapCodec.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

namespace efatura::integrator {

// A SOAP fault as the sandbox sends it.
struct SoapFault {
    QString code = QStringLiteral("soap:Server"); // faultcode, a qualified name
    QString string;                               // faultstring
    int errorCode = 0;                            // written into <detail><ErrorCode> when not 0
};

// A request as the sandbox reads it.
struct SoapRequest {
    Operation operation{};
    QHash<QString, QString> parameters; // by element name; a nil or empty element gives ""
    QStringList order;                  // element names as they came
    QString value(const QString &name) const { return parameters.value(name); }
};

class SoapService {
public:
    static Result<SoapRequest> decodeRequest(QByteArrayView body);
    static QByteArray encodeResponse(Operation op, const QString &ticket);
    static QByteArray encodeResponse(Operation op, const EInvoiceCustomerListResult &result);
    static QByteArray encodeResponse(Operation op, const EnvelopeStateResult &result);
    static QByteArray encodeResponse(Operation op, const EArchiveStateResult &result);
    static QByteArray encodeResponse(Operation op, const InvoiceInfoResult &result);
    static QByteArray encodeResponse(Operation op, const InvoicePackResult &result);
    static QByteArray encodeResponse(Operation op, const ResponseResult &result);
    static QByteArray encodeResponse(Operation op, const SendEMailResult &result);
    static QByteArray encodeFault(const SoapFault &fault);

    // Answers as the integrator's service writes them: a text element without a value is left out.
    // Full answers write every element, empty or not (a switch of the sandbox, for tests that want it).
    static void setFullAnswers(bool full);
    static bool fullAnswers();
};

} // namespace efatura::integrator
