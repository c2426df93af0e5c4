#pragma once

// The integrator's renderings of a stored document: HTML through the document's own style sheet, else
// GİB's default one, and PDF drawn from that HTML.

#include "common/Result.h"

#include <QByteArray>

namespace efatura::sandbox {

struct Rendering {
    QByteArray html;
    QString stylesheet; // which one produced it: "embedded", "general" or "plain"
};

// The document's embedded XSLT when it has one and libxslt can run it, else GİB's general.xslt (libxslt
// runs it in forwards-compatible mode), else a plain table of the document's main values.
Rendering renderHtml(const QByteArray &xml);

// A PDF page set of the HTML rendering. Needs a QGuiApplication.
Result<QByteArray> renderPdf(const QByteArray &xml);

} // namespace efatura::sandbox
