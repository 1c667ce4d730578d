#include "routes/server_context.h"

namespace tavro::server {

void registerDeviceRoutes(RouteRegistry &, ServerContext &) { }

} // namespace tavro::server
