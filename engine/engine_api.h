#pragma once

// The only contract between the engine (linked into `pc`) and the application module (app.so).
// Both sides are built against the same Qt, so widgets and Qt value types may cross it.

#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;

namespace tavro::engine {

class Plugin {
public:
    virtual ~Plugin() = default;
};

// Opens local files (downloaded recordings) with the application the desktop registers for them.
class UrlOpenerPlugin : public Plugin {
public:
    static constexpr const char *kRegistrationName = "tavro/url_opener";
    virtual bool canLaunch(const QUrl &url) = 0;
    virtual bool launch(const QUrl &url) = 0;
};

class PluginRegistrar {
public:
    virtual ~PluginRegistrar() = default;
    virtual void registerPlugin(const QString &name, Plugin *plugin) = 0; // takes ownership
    virtual Plugin *plugin(const QString &name) const = 0;
};

struct ModuleContext {
    PluginRegistrar *registrar = nullptr;
    QStringList arguments; // passed through from the host; the module ignores them
};

// Entry point exported by the module: builds the module's root widget inside `parent`.
using CreateRootFunction = QWidget *(*)(ModuleContext *context, QWidget *parent);
inline constexpr const char *kCreateRootSymbol = "tavro_module_create_root";

} // namespace tavro::engine
