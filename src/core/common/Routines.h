#pragma once

#include "Result.h"

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <QStringList>

// Small routines shared by the builder, the sending run, the export and the viewer.
namespace efatura {

// Splits by the comma-text rules after turning every delimiter into a comma: blanks and control
// characters separate items too, double quotes group, two commas give an empty item.
void Split(QChar delimiter, const QString &text, QStringList &list);
QStringList Split(QChar delimiter, const QString &text);

// Base64 of the text's UTF-8 bytes, one line.
QString base64encode2(const QString &text);

// Base64 of the bytes in lines of 76 characters joined by CR LF (the style sheet embedded in documents).
QString base64Lines(const QByteArray &bytes);

// The file's size for display: "1,5 KB", "3 MB", " bytes" for an empty file.
QString dosyaboyutu(const QString &fileName, const QLocale &locale = QLocale());
QString fileSizeText(qint64 size, const QLocale &locale = QLocale());

// A text from outside (a service's description, a fault string) as it is shown: at most `max` characters,
// a longer one cut with its full length named.
QString shownText(const QString &text, qsizetype max = 2000);

// An address as it may be shown: a user name and password in it ("https://kim:parola@host/") replaced by
// "***".
QString shownUrl(const QString &url);

// Whether an integrator's description says an action was done before ("daha önce", "zaten", "already"…):
// one of `done` in it and none of `other` (so "already accepted" is not read as "already rejected"),
// matched in lower case by the Turkish rules and by the plain ones.
bool saysAlreadyDone(const QString &description, const QStringList &done, const QStringList &other = {});

} // namespace efatura
