#pragma once

#include <QString>
#include <QStringList>

// Java reads, verifies and links a few thousand of Saxon's classes every time the rules' checker starts,
// about a fifth of its start. An archive of them (Java's application class data sharing) is mapped
// instead. It is made once for this Java and these jars, by a Java run of its own in the background after
// a batch that started without one, and kept in the user's cache folder.
namespace efatura::rulesarchive {

// The archive's file for this Java and class path; empty when there is no cache folder.
QString pathFor(const QString &java, const QStringList &classPath);

// The option that maps the archive, for a Java start.
QString useOption(const QString &archive);

// Starts making the archive in the background at low priority, unless it exists, is being made or failed
// within the last day. Other archives in the folder unused for a month (an earlier Java's) are removed.
// `arguments` start the checker without an archive (options, class path, class, its arguments); the checker
// ends at once on an empty input, and Java writes the archive as it ends.
void makeInBackground(const QString &archive, const QString &java, const QStringList &arguments);

// An archive Java left unused (made by another Java): removed, so that it is made again after the batch.
void discard(const QString &archive);
// An archive Java failed on: removed, and not made again for a day, so that a Java that fails on every
// archive does not start twice each batch.
void refuse(const QString &archive);

// Java's own words when it leaves an archive unused and starts without it.
bool saysUnused(const QByteArray &javaErrors);

} // namespace efatura::rulesarchive
