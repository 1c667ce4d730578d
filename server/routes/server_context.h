#pragma once

#include "auth/one_time_codes.h"
#include "auth/outbox.h"
#include "auth/token_store.h"
#include "base/server_options.h"
#include "domain/recording_store.h"
#include "domain/records.h"
#include "http/route_registry.h"
#include "relay/companion_relay.h"
#include "storage/database.h"
#include "stores/stores.h"

namespace tavro::server {

// What route handlers work with; owned by CrmServer, which outlives every route.
struct ServerContext {
    const ServerOptions &options;
    Database &db;
    Records &records;
    Stores &stores;
    TokenStore &tokens;
    OneTimeCodes &codes;
    Outbox &outbox;
    RecordingStore &recordings;
    CompanionRelay &relay;
};

// One function per area; each adds that area's routes.
void registerAuthRoutes(RouteRegistry &routes, ServerContext &context);
void registerPasswordResetRoutes(RouteRegistry &routes, ServerContext &context);
void registerLeadRoutes(RouteRegistry &routes, ServerContext &context);
void registerDialerRoutes(RouteRegistry &routes, ServerContext &context);
void registerSchedulerRoutes(RouteRegistry &routes, ServerContext &context);
void registerCallRoutes(RouteRegistry &routes, ServerContext &context);
void registerCallOutcomeRoutes(RouteRegistry &routes, ServerContext &context);
void registerMessageRoutes(RouteRegistry &routes, ServerContext &context);
void registerRecordingRoutes(RouteRegistry &routes, ServerContext &context);
void registerContentRoutes(RouteRegistry &routes, ServerContext &context);
void registerDeviceRoutes(RouteRegistry &routes, ServerContext &context);

} // namespace tavro::server
