// Entry point of the application module, resolved by the engine at run time.
#include "engine_api.h"
#include "main/engine_access.h"
#include "main/tavro_desktop_crm_app.h"

extern "C" Q_DECL_EXPORT QWidget *tavro_module_create_root(tavro::engine::ModuleContext *context,
                                                           QWidget *parent)
{
    // The module keeps the registrar for the URL opener; the host's arguments are not used.
    tavro::setEngineContext(context);
    return new tavro::TavroDesktopCrmApp(parent);
}
