#pragma once

// Incoming invoices made up when they are listed, for a firm whose month holds far more documents than
// a seed file could carry: `count` invoices spread evenly over the days `from` to `to`, each with its own
// UUID, number, sender and amounts, always the same for the same batch. Only the list operation shows
// them; no XML is kept for them, so the row actions do not find them.

#include "integrator/IntegrationTypes.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace efatura::sandbox {

struct GeneratedIncoming {
    QString account; // corporate code
    QDate from;
    QDate to;
    int count = 0;
    int batch = 0; // keeps the UUIDs and numbers of two batches apart
    QString receiverVkn;
    QString receiverPostbox;

    static constexpr int MaxCount = 5000000;

    // Appends the batch's invoices issued on the days that [start, end] holds (a day counts from
    // 00:00:00), in the order they arrived.
    void appendListed(const QDateTime &start, const QDateTime &end,
                      QList<integrator::InvoiceInfoResult> &out) const;

    QJsonObject toJson() const;
    static GeneratedIncoming fromJson(const QJsonObject &o);
};

} // namespace efatura::sandbox
