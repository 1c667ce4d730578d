#include "routes/server_context.h"

namespace tavro::server {

void registerLeadRoutes(RouteRegistry &, ServerContext &) { }

} // namespace tavro::server
