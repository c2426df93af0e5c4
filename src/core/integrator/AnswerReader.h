#pragma once

// Reads one answer of the service while libxml2's SAX2 parser goes through it, filling the result as the
// elements arrive: nothing of the answer is kept beyond the element being read. SoapCodec's
// decodeResponse is built on it.

#include "ServiceRecords.h"
#include "SoapCodec.h"
#include "common/Result.h"

#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QString>

#include <optional>

namespace efatura::integrator {

// Reads the answer of `op` into `record` (of the record type `type`), or, for the ticket, into `text`
// (then `type` and `record` are null). Nothing on success; otherwise a Service error for a SOAP fault and
// a Network error for anything unreadable, both naming the operation. The reading stops with such an error
// once `deadline` has passed, and at an element with more attributes than an answer has (SaxParser.h).
std::optional<Error> readAnswer(Operation op, QByteArrayView body, const RecordType *type, void *record,
                                QString *text,
                                QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

} // namespace efatura::integrator
