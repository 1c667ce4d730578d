#include "routes/server_context.h"

namespace tavro::server {

void registerCallRoutes(RouteRegistry &, ServerContext &) { }

} // namespace tavro::server
