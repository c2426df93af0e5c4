#pragma once

#include "MemTable.h"
#include "ParameterRecord.h"
#include "settings/Settings.h"

#include <QSqlDatabase>

namespace efatura {

// What the whole run shares after the login: the installation's settings, the company connection
// `Baglanti`, the signed-in user's row (`sqlkullanici`), the parameter record (`sqlbilgiler`) and the
// program folder (`inianayol`). One instance per process.
class DataModule1 {
public:
    static DataModule1 &instance();

    Settings settings;
    MemTable sqlkullanici;       // the signed-in user's row once logged in
    ParameterRecord sqlbilgiler; // reloaded by the login and before the parameters window
    QString inianayol;           // ends with '/'

    QSqlDatabase Baglanti() const;

    // Reads `parametreler` afresh into sqlbilgiler.
    Status reloadParameters();

    // A path under the program folder.
    QString programPath(const QString &relative) const;
};

} // namespace efatura
