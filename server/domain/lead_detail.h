#pragma once

#include "storage/database.h"

#include <QJsonObject>

namespace tavro::server {

class Records;

// The lead with its history: call attempts, follow-ups, recordings, messages, summary figures,
// notes and the people it belongs to.
QJsonObject leadDetailJson(Database &db, Records &records, const Row &lead);

} // namespace tavro::server
