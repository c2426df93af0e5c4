#pragma once

#include <QByteArray>
#include <QString>

namespace efatura::sandbox {

// The service description of the 18 operations (document/literal), with the given address.
QByteArray wsdl(const QString &location);

} // namespace efatura::sandbox
