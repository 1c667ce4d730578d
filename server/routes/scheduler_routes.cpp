#include "routes/server_context.h"

namespace tavro::server {

void registerSchedulerRoutes(RouteRegistry &, ServerContext &) { }

} // namespace tavro::server
