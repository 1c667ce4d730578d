#pragma once

#include "stores/call_attempt_store.h"
#include "stores/dialer_queue_store.h"
#include "stores/lead_note_store.h"
#include "stores/lead_store.h"
#include "stores/message_store.h"
#include "stores/scheduled_call_store.h"
#include "stores/user_store.h"

namespace tavro::server {

// Every table's writer, over the one connection. Routes, the relay and the demo seed all write
// through these, so demo data cannot drift from what the routes create.
struct Stores {
    explicit Stores(Database &db)
        : leads(db), leadNotes(db), calls(db), callbacks(db), queue(db), messages(db), users(db)
    { }

    LeadStore leads;
    LeadNoteStore leadNotes;
    CallAttemptStore calls;
    ScheduledCallStore callbacks;
    DialerQueueStore queue;
    MessageStore messages;
    UserStore users;
};

} // namespace tavro::server
