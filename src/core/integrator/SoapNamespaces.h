#pragma once

#include <QString>

namespace efatura::integrator {

// The service's target namespace (the default of ASP.NET web services) and SOAP 1.1's envelope
// namespace, written once for the client, its answer reader and the sandbox.
inline constexpr char ServiceNs[] = "http://tempuri.org/";
inline constexpr char EnvelopeNs[] = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr char XsiNs[] = "http://www.w3.org/2001/XMLSchema-instance";

inline const QString ServiceNamespace = QString::fromLatin1(ServiceNs);
inline const QString SoapEnvelopeNamespace = QString::fromLatin1(EnvelopeNs);
inline const QString XsiNamespace = QString::fromLatin1(XsiNs);

} // namespace efatura::integrator
