#pragma once

#include "auth/one_time_codes.h"
#include "auth/outbox.h"
#include "auth/password_checker.h"
#include "auth/reset_codes.h"
#include "auth/sign_in_throttle.h"
#include "auth/token_store.h"
#include "base/server_options.h"
#include "domain/recording_store.h"
#include "domain/records.h"
#include "http/route_registry.h"
#include "relay/companion_relay.h"
#include "storage/database.h"
#include "stores/stores.h"
#include "work/worker_pool.h"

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
    PasswordChecker &passwords;
    SignInThrottle &throttle;
    ResetCodes &resetCodes;
    WorkerPool &work;
};

// What a throttled public request carries on to its later steps (the request itself is gone by
// then).
struct PublicCall {
    QByteArray body;
    QString address; // the client's
    QByteArray lane; // of the worker pool
    PasswordChecker::Gone gone; // set once the client closed its side
};

// Runs handler(context, call) for a sign-in code or reset request on a worker, holding the writer
// gate, once the throttle's delay for the client address and the body's "email" has passed; a
// refusal counts as a failure. With successForgives, a 200 (a right code) forgives the account's
// failures.
void runThrottled(ServerContext *context, const HttpRequest &request, const Reply &reply,
    HttpResponse (*handler)(ServerContext &, const PublicCall &), bool successForgives = false);
// The same for a handler that answers later through its own reply (exactly once), as a reset does
// while its new password is hashed; the answer is counted when it comes.
void runThrottled(ServerContext *context, const HttpRequest &request, const Reply &reply,
    void (*handler)(ServerContext &, const PublicCall &, const Reply &),
    bool successForgives = false);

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
