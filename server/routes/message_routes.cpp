#include "routes/server_context.h"

namespace tavro::server {

void registerMessageRoutes(RouteRegistry &, ServerContext &) { }

} // namespace tavro::server
