#include "win32_qt_engine_view.h"

#include "engine.h"
#include "host_window.h"
#include "url_opener_plugin.h"
#include "win32_host_window.h"

#include <QWidget>
#include <QWindow>
#include <cstdio>

namespace tavro::host::win32 {

namespace {

engine::Project qtProject(const EngineProject &project)
{
    QStringList arguments;
    for (const std::string &argument : project.arguments)
        arguments.append(QString::fromStdString(argument));
    engine::Project qt
        = engine::Project::fromDataDir(QString::fromStdWString(project.dataFolder), arguments);
    qt.assetsDir = QString::fromStdWString(project.assetsPath);
    qt.icuDataPath = QString::fromStdWString(project.icuDataPath);
    qt.modulePath = QString::fromStdWString(project.modulePath);
    return qt;
}

class QtEngineView final : public EngineView {
public:
    QtEngineView(const EngineProject &project, int width, int height)
        : _engine(std::make_unique<engine::Engine>(qtProject(project)))
    {
        if (!_engine->load()) {
            std::fprintf(stderr, "%s\n", qPrintable(_engine->errorString()));
            _engine.reset();
            return;
        }
        _controller = _engine->createViewController(width, height);
        if (QWidget *view = this->view()) {
            // A frameless native window, so the host can adopt it as its child content.
            view->setWindowFlags(Qt::FramelessWindowHint);
            view->setAttribute(Qt::WA_NativeWindow);
            view->winId();
        }
    }

    ~QtEngineView() override
    {
        // The view goes before the wrapper of the frame it sits in; the wrapper never destroys
        // the frame itself.
        _controller.reset();
        _engine.reset();
        _frame.reset();
    }

    bool hasEngine() const override { return _engine != nullptr; }

    HWND viewWindow() const override
    {
        QWidget *view = this->view();
        return view ? reinterpret_cast<HWND>(view->winId()) : nullptr;
    }

    std::optional<LRESULT> handleTopLevelMessage(HWND, UINT, WPARAM, LPARAM) override
    {
        // Qt handles the messages of its own view; the frame's messages are the host's.
        return std::nullopt;
    }

    void setNextFrameCallback(std::function<void()> callback) override
    {
        _controller->setNextFrameCallback(std::move(callback));
    }

    void forceRedraw() override
    {
        QWidget *view = this->view();
        // The host has adopted the view with SetParent. Qt is told as well, through a wrapper of
        // the frame window, or it would go on placing the view in screen coordinates.
        const HWND frame = GetParent(viewWindow());
        if (frame && !_frame) {
            _frame.reset(QWindow::fromWinId(WId(frame)));
            view->windowHandle()->setParent(_frame.get());
        }
        view->show();
        _controller->forceRedraw();
    }

    void reloadSystemFonts() override { _engine->reloadSystemFonts(); }

    void registerPlugins() override
    {
        const QString name = QString::fromLatin1(engine::UrlOpenerPlugin::kRegistrationName);
        _engine->registrar(name)->registerPlugin(name, new DesktopUrlOpener);
    }

private:
    QWidget *view() const { return _controller ? _controller->view() : nullptr; }

    std::unique_ptr<engine::Engine> _engine;
    std::unique_ptr<engine::ViewController> _controller;
    std::unique_ptr<QWindow> _frame;
};

// The host window behind the toolkit-neutral interface, for callers that hold a HostWindow.
class Win32HostWindowAdapter final : public host::HostWindow {
public:
    explicit Win32HostWindowAdapter(engine::Project project)
        : _window(win32Project(project), startQtEngine)
    { }

    bool create(const QString &title, QPoint origin, QSize size) override
    {
        return _window.create(title.toStdWString(), Point { origin.x(), origin.y() },
            Size { size.width(), size.height() });
    }

    void setQuitOnClose(bool quit) override { _window.setQuitOnClose(quit); }

private:
    static EngineProject win32Project(const engine::Project &project)
    {
        EngineProject win32 = EngineProject::fromDataFolder(project.dataDir.toStdWString());
        win32.modulePath = project.modulePath.toStdWString();
        for (const QString &argument : project.arguments)
            win32.arguments.push_back(argument.toStdString());
        return win32;
    }

    win32::HostWindow _window;
};

} // namespace

std::unique_ptr<EngineView> startQtEngine(const EngineProject &project, int width, int height)
{
    return std::make_unique<QtEngineView>(project, width, height);
}

} // namespace tavro::host::win32

namespace tavro::host {

std::unique_ptr<HostWindow> makeHostWindow(engine::Project project)
{
    return std::make_unique<win32::Win32HostWindowAdapter>(std::move(project));
}

} // namespace tavro::host
