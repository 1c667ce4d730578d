#include "engine.h"

#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>
#include <QWidget>

namespace tavro::engine {

Project Project::fromDataDir(const QString &dataDir, const QStringList &arguments)
{
    Project p;
    p.dataDir = dataDir;
    p.assetsDir = dataDir + QStringLiteral("/flutter_assets");
    p.icuDataPath = dataDir + QStringLiteral("/icudtl.dat");
    p.modulePath = dataDir + QStringLiteral("/app.so");
    p.arguments = arguments;
    return p;
}

void Registrar::registerPlugin(const QString &name, Plugin *plugin)
{
    _plugins[name].reset(plugin);
}

Plugin *Registrar::plugin(const QString &name) const
{
    const auto it = _plugins.find(name);
    return it == _plugins.end() ? nullptr : it->second.get();
}

ViewController::ViewController(Engine *engine, QWidget *view)
    : _engine(engine)
    , _view(view)
{
}

ViewController::~ViewController()
{
    delete _view;
}

void ViewController::setNextFrameCallback(std::function<void()> callback)
{
    _nextFrame = std::move(callback);
}

void ViewController::forceRedraw()
{
    // Rendering into an image runs every paint handler of the module once, so the first frame exists
    // before the window is shown and the agent never sees an empty window.
    QImage frame(_view->size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    _view->render(&frame);
    if (auto callback = std::exchange(_nextFrame, nullptr))
        callback();
}

Engine::Engine(Project project)
    : _project(std::move(project))
    , _library(_project.modulePath)
{
    _context.registrar = &_registrar;
    _context.arguments = _project.arguments;
}

Engine::~Engine() = default;

bool Engine::load()
{
    if (!_library.load()) {
        _error = _library.errorString();
        return false;
    }
    _createRoot = reinterpret_cast<CreateRootFunction>(_library.resolve(kCreateRootSymbol));
    if (!_createRoot) {
        _error = QStringLiteral("module has no entry point: ") + _project.modulePath;
        return false;
    }
    return true;
}

PluginRegistrar *Engine::registrar(const QString &)
{
    return &_registrar;
}

std::unique_ptr<ViewController> Engine::createViewController(int width, int height)
{
    if (!_createRoot)
        return nullptr;
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("engineView"));
    view->resize(width, height);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget *root = _createRoot(&_context, view);
    if (!root) {
        delete view;
        return nullptr;
    }
    layout->addWidget(root);
    return std::make_unique<ViewController>(this, view);
}

void Engine::reloadSystemFonts()
{
    // Qt watches the system font configuration itself; nothing cached on our side to drop.
}

} // namespace tavro::engine
