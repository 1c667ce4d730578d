#pragma once

#include "engine_api.h"

#include <functional>

namespace tavro {

// Where the screens find the engine's URL opener. The module points it at the host's registrar at
// start; a screen shown outside a host (tests) gets whatever the test installs, or none.
using UrlOpenerLookup = std::function<engine::UrlOpenerPlugin *()>;
void setUrlOpenerLookup(UrlOpenerLookup lookup);
// The opener now registered, or null when there is none.
engine::UrlOpenerPlugin *currentUrlOpener();

} // namespace tavro
