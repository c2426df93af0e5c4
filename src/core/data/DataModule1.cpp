/*
 * Gives the process its shared state: the company connection, the parameter reload and paths under
 * the program folder, all through the one instance that instance() creates on first use.
 */
#include "DataModule1.h"

#include "Database.h"
#include "common/Files.h"
#include "common/Paths.h"

namespace efatura {

DataModule1 &DataModule1::instance()
{
    static DataModule1 module;
    return module;
}

QSqlDatabase DataModule1::Baglanti() const
{
    return Database::Baglanti();
}

Status DataModule1::reloadParameters()
{
    auto loaded = ParameterRecord::load(Baglanti());
    if (!loaded)
        return loaded.error();
    sqlbilgiler = std::move(loaded.value());
    return {};
}

QString DataModule1::programPath(const QString &relative) const
{
    // An empty inianayol falls back to the folder derived from the installation settings.
    const QString folder = inianayol.isEmpty() ? programFolder(settings.paths.programFolder) : inianayol;
    return joinPath(folder, relative);
}

} // namespace efatura
