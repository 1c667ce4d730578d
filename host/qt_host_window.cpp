/*
 * The Linux HostWindow is a QWidget that loads the engine from the project, embeds the view
 * controller's widget as its only layout child and shows itself when the first frame arrives. The
 * controller points at the engine, so the controller is always dropped before the engine is
 * replaced or destroyed.
 */
#include "qt_host_window.h"

#include "bench_probe.h"
#include "url_opener_plugin.h"

#include <QVBoxLayout>
#include <cstdio>

namespace tavro::host {

QtHostWindow::QtHostWindow(engine::Project project)
    : _project(std::move(project))
{
}

QtHostWindow::~QtHostWindow()
{
    // The view belongs to the controller; take it out of our layout before the controller deletes it.
    if (_controller && _controller->view())
        _controller->view()->setParent(nullptr);
    _controller.reset();
    _engine.reset();
}

bool QtHostWindow::create(const QString &title, QPoint origin, QSize size)
{
    // The old controller goes before the engine it points at is replaced.
    _controller.reset();
    _engine = std::make_unique<engine::Engine>(_project);
    if (!_engine->load()) {
        std::fprintf(stderr, "%s\n", qPrintable(_engine->errorString()));
        std::fputs("Failed to create view controller.\n", stderr);
        return false;
    }
    setWindowTitle(title);
    // Qt positions and sizes in logical pixels; the platform applies the monitor's scale itself.
    move(origin);
    resize(size);

    _controller = _engine->createViewController(size.width(), size.height());
    if (!_controller || !_controller->view()) {
        std::fputs("Failed to create view controller.\n", stderr);
        return false;
    }
    // Registered only after the view exists, through the registrar the engine hands out for that
    // name.
    _engine->registrar(QString::fromLatin1(engine::UrlOpenerPlugin::kRegistrationName))
        ->registerPlugin(QString::fromLatin1(engine::UrlOpenerPlugin::kRegistrationName),
                         new DesktopUrlOpener);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_controller->view());
    _controller->view()->setFocus();

    installBenchProbe(this);
    // Hidden until the engine produces a frame, so the window never appears empty; forceRedraw
    // makes that frame come even while the module is idle.
    _controller->setNextFrameCallback([this] { show(); });
    _controller->forceRedraw();
    return true;
}

void QtHostWindow::setQuitOnClose(bool quit)
{
    setAttribute(Qt::WA_QuitOnClose, quit);
}

std::unique_ptr<HostWindow> makeHostWindow(engine::Project project)
{
    return std::make_unique<QtHostWindow>(std::move(project));
}

} // namespace tavro::host
