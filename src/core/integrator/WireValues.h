#pragma once

// The wire forms of the service's simple types: how the program writes them and how it reads them back.
// Each reader comes twice: for any text, and for a text of ASCII bytes as the answer decoder has it
// before any conversion, which reads the same values the same way without making a QString first.

#include <QDateTime>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <optional>

namespace efatura::integrator::wire {

// The local date and time as set, to the second, without an offset: "2024-03-05T09:07:00".
QString dateTime(const QDateTime &value);
QString boolean(bool value);
QString integer(int value);

// xsd:dateTime with optional fraction and offset, or a bare xsd:date; a value without an offset is the
// workstation's local time. Nothing when unreadable.
std::optional<QDateTime> parseDateTime(QStringView text);
std::optional<QDateTime> parseDateTime(QLatin1StringView ascii);
// xsd:boolean ("true", "false", "1", "0", surrounded by blanks or not).
std::optional<bool> parseBoolean(QStringView text);
std::optional<bool> parseBoolean(QLatin1StringView ascii);
// An int in decimal digits with an optional sign, surrounded by blanks or not.
std::optional<int> parseInteger(QStringView text);
std::optional<int> parseInteger(QLatin1StringView ascii);
// True for an xsd:decimal text ("-12.50", "3", ".5"), without blanks around it.
bool isDecimal(QStringView text);
bool isDecimal(QLatin1StringView ascii);

} // namespace efatura::integrator::wire
