// "settings": shows where the installation settings are read from and what they hold (no secrets).
#include "Command.h"
#include "common/Paths.h"
#include "common/Routines.h"

using namespace Qt::Literals::StringLiterals;

namespace efatura::cli {

namespace {

// Builds one JSON object from the loaded settings and prints it through the context. The database
// password appears only as the passwordSet flag, and the endpoint and update base URL pass through
// shownUrl before they are printed.
QCoro::Task<int> showSettings(Context &ctx)
{
    const Settings &s = ctx.settings;
    // The paths shown are the ones the program resolves: the incoming archive folder comes from
    // the settings, the program folder from programFolder applied to the configured value, and the
    // resource folder from resourceFolder.
    const QJsonObject o{
        {u"file"_s, s.filePath},
        {u"fileExists"_s, s.fileExisted},
        {u"database"_s, QJsonObject{{u"host"_s, s.database.host},
                                    {u"port"_s, s.database.port},
                                    {u"name"_s, s.database.name},
                                    {u"user"_s, s.database.user},
                                    {u"passwordSet"_s, !s.database.password.isEmpty()}}},
        {u"integrator"_s, QJsonObject{{u"endpoint"_s, shownUrl(s.integrator.endpoint)},
                                      {u"ca_file"_s, s.integrator.caFile},
                                      {u"timeout_s"_s, s.integrator.timeoutS}}},
        {u"update"_s,
         QJsonObject{{u"enabled"_s, s.update.enabled}, {u"base_url"_s, shownUrl(s.update.baseUrl)}}},
        {u"archive"_s, QJsonObject{{u"incoming_folder"_s, s.incomingArchiveFolder()}}},
        {u"paths"_s, QJsonObject{{u"program_folder"_s, programFolder(s.paths.programFolder)},
                                 {u"resource_folder"_s, resourceFolder()}}},
    };
    // The command's exit status is whatever printJson returns.
    co_return ctx.printJson(o);
}

} // namespace

// showSettings never reads ctx.args, so any words after the command name have no effect.
EFATURA_CLI_COMMAND({u"settings"_s, u"settings"_s, u"Ayar dosyasının yeri ve içeriği (parolasız)"_s,
                     showSettings});

} // namespace efatura::cli
