#pragma once

#include "common/Result.h"

#include <QDate>
#include <QList>
#include <QString>

// Reading the archive back: every file against the manifest (`efatura-cli archive --verify`), and the
// documents of a range with their part of the manifest as one zip file for an auditor or a new
// integrator (`archive --export`).
namespace efatura {

struct ArchiveProblem {
    enum class Kind { Missing, Altered, BadLine };
    Kind kind = Kind::Missing;
    QString path; // relative to the folder; for BadLine "SHA256SUMS:<line number>"

    // "EKSİK: 2024/03/gelen/<UUID>.xml", "DEĞİŞMİŞ: ...", "OKUNAMAYAN SATIR: SHA256SUMS:12".
    QString text() const;
};

struct VerifyReport {
    int files = 0; // listed in the manifest
    QList<ArchiveProblem> problems;
};

// Re-reads every listed file. A missing manifest is an archive of no files.
Result<VerifyReport> verifyArchive(const QString &folder);

struct ExportReport {
    int documents = 0;
    int files = 0;
};

// The documents whose issue date (read from their XML) lies in the range: their XML and PDF at their
// archive paths and a SHA256SUMS with their lines, in the zip file `zipPath` (replaced whole; nothing is
// left behind when it fails). A listed file that is missing or altered refuses the export, naming it.
Result<ExportReport> exportArchive(const QString &folder, const QDate &from, const QDate &to,
                                   const QString &zipPath);

} // namespace efatura
