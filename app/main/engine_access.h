#pragma once

#include "engine_api.h"

namespace tavro {

// What the module may use of the engine that loaded it. Null outside a host (tests).
void setEngineContext(engine::ModuleContext *context);
engine::UrlOpenerPlugin *urlOpener();

} // namespace tavro
