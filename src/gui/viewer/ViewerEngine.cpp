#include "ViewerEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace efatura::gui {

namespace {

// Where the plugin is looked for: beside the program (the build tree), then the installed library folder
// relative to the program's folder (<prefix>/bin → <prefix>/lib/<arch>/efatura).
QStringList pluginCandidates()
{
    const QDir bin(QCoreApplication::applicationDirPath());
    const QString name = QStringLiteral(EFATURA_VIEWER_PLUGIN_NAME);
    return {bin.filePath(name),
            QDir::cleanPath(bin.filePath(QStringLiteral(EFATURA_VIEWER_PLUGIN_RELDIR))) + u'/' + name};
}

} // namespace

Result<ViewerEngine *> viewerEngine()
{
    static ViewerEngine *engine = nullptr;
    if (engine)
        return engine;
    // Qt WebEngine wants shared OpenGL contexts (the plugin makes the shared one), and its Chromium sandbox
    // does not start for root (the demo machine); the viewer only shows local files with network access
    // off. Both must be in place before WebEngine's library is loaded.
    {
        // Qt warns that the attribute comes after the application object; it does on purpose here.
        static QtMessageHandler passOn = nullptr;
        passOn = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &text) {
                if (!text.contains("AA_ShareOpenGLContexts"_L1))
                    passOn(type, context, text);
            });
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        qInstallMessageHandler(passOn);
    }
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QStringList why;
    for (const QString &path : pluginCandidates()) {
        if (!QFileInfo::exists(path)) {
            why << u"%1 yok"_s.arg(QDir::toNativeSeparators(path));
            continue;
        }
        // The loader is never deleted: the plugin stays loaded while the program runs.
        auto *loader = new QPluginLoader(path, QCoreApplication::instance());
        if (auto *found = qobject_cast<ViewerEngine *>(loader->instance())) {
            engine = found;
            return engine;
        }
        why << loader->errorString();
    }
    return makeError(ErrorKind::File,
                     u"Belge görüntüleyici yüklenemedi; program eksik ya da bozuk kurulmuş olabilir."_s,
                     why.join(u"; "_s));
}

} // namespace efatura::gui
