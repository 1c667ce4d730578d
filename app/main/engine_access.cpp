/*
 * Keeps the engine context set by the host and looks up the URL-opener plugin through its
 * registrar on every call, giving null when either is missing or the plugin has another type.
 */
#include "main/engine_access.h"

namespace tavro {

namespace {
engine::ModuleContext *s_context = nullptr;
}

void setEngineContext(engine::ModuleContext *context)
{
    s_context = context;
}

engine::UrlOpenerPlugin *urlOpener()
{
    if (!s_context || !s_context->registrar)
        return nullptr;
    return dynamic_cast<engine::UrlOpenerPlugin *>(s_context->registrar->plugin(
        QString::fromLatin1(engine::UrlOpenerPlugin::kRegistrationName)));
}

} // namespace tavro
