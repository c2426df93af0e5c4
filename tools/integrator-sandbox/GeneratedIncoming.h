#pragma once

// Incoming invoices made up when they are listed, for a firm whose month holds far more documents than
// a seed file could carry: `count` invoices spread evenly over the days `from` to `to`, each with its own
// UUID, number, sender and amounts, always the same for the same batch. Nothing is stored for them: an
// invoice is found again from its UUID, and its XML (and so its PDF) is made from its list entry, the
// same bytes every time.

#include "UblDocument.h"
#include "integrator/IntegrationTypes.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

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

    // The batch's invoice with this UUID, as the list shows it; nothing when the batch has none.
    std::optional<integrator::InvoiceInfoResult> find(const QString &uuid) const;
    // The invoice's document, to `customer`, with the amounts its list entry shows.
    static QByteArray xml(const integrator::InvoiceInfoResult &entry, const SampleParty &customer);

    QJsonObject toJson() const;
    static GeneratedIncoming fromJson(const QJsonObject &o);
};

} // namespace efatura::sandbox
