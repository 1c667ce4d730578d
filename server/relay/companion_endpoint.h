#pragma once

namespace tavro::server {

class RouteRegistry;
struct ServerContext;

// The companion link: GET "/api/v1/companion/link" switched to a WebSocket with the agent's bearer
// token (the one the phone signed in with). The phone becomes the agent's companion (replacing any
// other), gets what it missed, then commands as the agent makes them, and reports back (see
// companion_protocol.h). A frame larger than companion::kMaxFrameBytes ends the link; a session
// signed out or revoked meanwhile is dropped at its next report.
void registerCompanionEndpoint(RouteRegistry &routes, ServerContext &context);

} // namespace tavro::server
