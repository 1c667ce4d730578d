#include "routes/server_context.h"

namespace tavro::server {

void registerDialerRoutes(RouteRegistry &, ServerContext &) { }

} // namespace tavro::server
