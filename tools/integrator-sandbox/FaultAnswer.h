#pragma once

#include <QByteArray>
#include <QString>

namespace efatura::sandbox {

// The operation's answer with ServiceResult Error, the given ErrorCode and description, as the integrator
// sends when it refuses a request (not a SOAP fault). The ticket request answers with an empty ticket.
// Empty for an unknown operation name.
QByteArray errorAnswer(const QString &operation, int errorCode, const QString &description);

} // namespace efatura::sandbox
