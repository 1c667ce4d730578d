// Process entry of pc.exe on Windows: the Win32 host around our Qt engine.

#include "win32_entry.h"
#include "win32_qt_engine_view.h"

#include <QApplication>

int APIENTRY wWinMain(HINSTANCE, HINSTANCE, wchar_t *, int)
{
    // Qt writes through the C runtime's streams, which attachConsole has already re-pointed.
    tavro::host::win32::attachConsole({});

    // The toolkit must exist before the engine creates widgets. Qt on Windows reads the real
    // command line itself; the module gets its arguments from the host, converted to UTF-8.
    static char programName[] = "pc";
    static char *argv[] = { programName, nullptr };
    int argc = 1;
    QApplication application(argc, argv);

    // Qt's own loop is the GetMessageW / TranslateMessage / DispatchMessageW loop, and it also
    // runs Qt's deferred deletions, which a bare loop would never reach; the quit message posted
    // when the window closes ends it.
    return tavro::host::win32::runHost(
        tavro::host::win32::startQtEngine, [] { return QApplication::exec(); });
}
