#pragma once

namespace tavro::server {

// SIGINT and SIGTERM end the event loop cleanly (the database is closed, WAL checkpointed).
void quitOnTerminationSignals();

} // namespace tavro::server
