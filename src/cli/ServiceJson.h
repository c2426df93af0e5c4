#pragma once

// The service's answers as JSON whose keys are the service's element names, for --json.
#include "integrator/IntegrationTypes.h"

#include <QJsonObject>

namespace efatura::cli {

// ServiceResult, ServiceResultDescription and ErrorCode.
QJsonObject answerJson(const integrator::ServiceAnswer &answer);
QJsonObject toJson(const integrator::EInvoiceCustomerListResult &answer);
QJsonObject toJson(const integrator::InvoiceInfoResult &answer);

} // namespace efatura::cli
