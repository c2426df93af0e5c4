// libFuzzer target for the integrator's answer decoder: any bytes, for every operation, must give a
// result or an error, never a crash, a hang or a read out of bounds. A decoded answer must survive being
// written out and read back, which catches a decoder that accepts what it cannot represent.
#include "SoapService.h"
#include "integrator/SoapCodec.h"

#include <cstdint>
#include <cstdlib>

using namespace efatura::integrator;

namespace {

template<typename T> void check(Operation op, QByteArrayView body)
{
    const auto decoded = SoapCodec::decodeResponse<T>(op, body);
    if (!decoded.ok()) {
        if (decoded.error().message.isEmpty())
            std::abort(); // every error names what went wrong
        return;
    }
    const QByteArray again = SoapService::encodeResponse(op, decoded.value());
    const auto reread = SoapCodec::decodeResponse<T>(op, again);
    if (!reread.ok() || SoapService::encodeResponse(op, reread.value()) != again)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView body(reinterpret_cast<const char *>(data), qsizetype(size));
    for (Operation op : allOperations()) {
        switch (op) {
        case Operation::GetFormsAuthenticationTicket:
            check<QString>(op, body);
            break;
        case Operation::CheckCustomerTaxIdbyDate:
            check<EInvoiceCustomerListResult>(op, body);
            break;
        case Operation::SendBase64StringInvoice:
        case Operation::SendBase64StringInvoiceWithTemplateCode:
            check<EnvelopeStateResult>(op, body);
            break;
        case Operation::SendBase64StringEArchiveData:
        case Operation::SendBase64StringEArchiveDataWithTemplateCode:
            check<EArchiveStateResult>(op, body);
            break;
        case Operation::AcceptInvoice:
        case Operation::RejectInvoice:
            check<ResponseResult>(op, body);
            break;
        case Operation::GetIncomingInvoicesByIssueDate:
        case Operation::GetAvailableSentInvoicesByDate:
        case Operation::GetEArchiveInvoicesByDate:
            check<InvoicePackResult>(op, body);
            break;
        case Operation::SendInvoiceAsEmail:
            check<SendEMailResult>(op, body);
            break;
        default:
            check<InvoiceInfoResult>(op, body);
            break;
        }
    }
    (void)SoapService::decodeRequest(body);
    (void)SoapCodec::looksLikeFault(body);
    return 0;
}
