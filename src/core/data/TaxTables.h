#pragma once

#include "MemTable.h"

namespace efatura {

// VAT groups of the document being built: one row per VAT rate, in first-appearance order.
inline QList<FieldDef> hafizakdvFields()
{
    return {
        {QStringLiteral("KDV"), FieldType::Real, 0},
        {QStringLiteral("TUTAR"), FieldType::Real, 0},
        {QStringLiteral("MATRAH"), FieldType::Real, 0},
        {QStringLiteral("ISTISNA_KODU"), FieldType::Text, 15},
        {QStringLiteral("ISTISNA_ACIKLAMA"), FieldType::Text, 500},
        {QStringLiteral("ISTISNA_MADDE"), FieldType::Text, 30},
    };
}

// Withholding groups: one row per withholding rate.
inline QList<FieldDef> hafizatevkifatFields()
{
    return {
        {QStringLiteral("TEVKIFAT"), FieldType::Real, 0},
        {QStringLiteral("TEVKIFAT_TUTAR"), FieldType::Real, 0},
        // The lines' VAT the withholding is taken from: the subtotal's taxable amount in the document.
        {QStringLiteral("TEVKIFAT_MATRAH"), FieldType::Real, 0},
        {QStringLiteral("TEVKIFAT_KODU"), FieldType::Text, 15},
        {QStringLiteral("TEVKIFAT_ADI"), FieldType::Text, 500},
    };
}

} // namespace efatura
