#include "routes/server_context.h"

namespace tavro::server {

void registerContentRoutes(RouteRegistry &, ServerContext &) { }

} // namespace tavro::server
