/*
 * The desktop URL opener the hosts register with the engine's registrar.
 */
#pragma once

#include "engine_api.h"

namespace tavro::host {

class DesktopUrlOpener final : public engine::UrlOpenerPlugin {
public:
    bool canLaunch(const QUrl &url) override;
    bool launch(const QUrl &url) override;
};

} // namespace tavro::host
