#include "routes/server_context.h"

namespace tavro::server {

void registerRecordingRoutes(RouteRegistry &, ServerContext &) { }

} // namespace tavro::server
