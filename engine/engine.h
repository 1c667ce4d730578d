#pragma once

#include "engine_api.h"

#include <QLibrary>
#include <functional>
#include <map>
#include <memory>

class QWidget;

namespace tavro::engine {

// Paths the engine is started from: everything lives in the "data" folder beside the executable.
struct Project {
    QString dataDir;
    QString assetsDir;   // data/flutter_assets-style asset folder; unused by the Qt engine
    QString icuDataPath; // kept for parity with the Windows layout; Qt ships its own ICU
    QString modulePath;  // data/app.so
    QStringList arguments;

    static Project fromDataDir(const QString &dataDir, const QStringList &arguments);
};

class Registrar final : public PluginRegistrar {
public:
    void registerPlugin(const QString &name, Plugin *plugin) override;
    Plugin *plugin(const QString &name) const override;

private:
    std::map<QString, std::unique_ptr<Plugin>> _plugins;
};

class Engine;

// Hosts the module's root widget; the host embeds view() as its window content.
class ViewController {
public:
    ViewController(Engine *engine, QWidget *view);
    ~ViewController();

    Engine *engine() const { return _engine; }
    QWidget *view() const { return _view; }
    // Called once, after the next frame has been produced.
    void setNextFrameCallback(std::function<void()> callback);
    // Produces a frame now, even when the module is idle.
    void forceRedraw();

private:
    Engine *_engine;
    QWidget *_view;
    std::function<void()> _nextFrame;
};

class Engine {
public:
    explicit Engine(Project project);
    ~Engine();

    // Loads the module; false (with errorString) when it is missing or lacks the entry point.
    bool load();
    QString errorString() const { return _error; }
    PluginRegistrar *registrar(const QString &pluginName);
    // Creates the view hosting the module's root widget; null when the module is not loaded.
    std::unique_ptr<ViewController> createViewController(int width, int height);
    void reloadSystemFonts();

private:
    Project _project;
    QLibrary _library;
    CreateRootFunction _createRoot = nullptr;
    Registrar _registrar;
    ModuleContext _context;
    QString _error;
};

} // namespace tavro::engine
