#pragma once

#include "base/envelope.h"

#include <QJsonObject>
#include <QUrlQuery>
#include <variant>

namespace tavro::server {

struct PageRequest {
    int page = 1;
    int perPage = 20;
    qint64 offset() const { return qint64(page - 1) * perPage; }
    qint64 lastPage(qint64 total) const { return qMax<qint64>(1, (total + perPage - 1) / perPage); }
};

// ?page=&per_page= : positive whole numbers; per_page above the maximum is cut to it.
std::variant<PageRequest, ApiError> readPageRequest(
    const QUrlQuery &query, int defaultPerPage, int maxPerPage);
// current_page, last_page, per_page, total.
QJsonObject pageInfo(const PageRequest &page, qint64 total);

} // namespace tavro::server
