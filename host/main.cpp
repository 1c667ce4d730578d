/*
 * Starts Qt, builds the project from the "data" folder beside the executable, creates the window
 * and runs the event loop.
 */
#include "host_window.h"

#include <QApplication>
#include <QDir>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);

    QStringList arguments = QCoreApplication::arguments();
    if (!arguments.isEmpty())
        arguments.removeFirst(); // the program path is not an argument of the module

    const QString dataDir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("data"));
    auto window = tavro::host::makeHostWindow(tavro::engine::Project::fromDataDir(dataDir, arguments));
    if (!window->create(QStringLiteral("pc"), QPoint(10, 10), QSize(1280, 720)))
        return 1;
    window->setQuitOnClose(true);
    const int code = QApplication::exec();
    // The window, and with it the engine, goes while the QApplication still exists.
    window.reset();
    return code == 0 ? 0 : code;
}
