/*
 * Turns the page and per_page query items into a PageRequest or a field error, and describes a
 * page of results as JSON. An absent item takes its fallback; a present one must parse as an int
 * of at least 1.
 */
#include "http/paging.h"

namespace tavro::server {

namespace {

std::optional<int> positive(const QUrlQuery &query, const QString &key, int fallback)
{
    if (!query.hasQueryItem(key))
        return fallback;
    bool ok = false;
    const int value = query.queryItemValue(key).toInt(&ok);
    // Text that is not a number, zero and negative values all give nullopt, so "?page=0" is an
    // error rather than the first page.
    return ok && value >= 1 ? std::optional<int>(value) : std::nullopt;
}

} // namespace

std::variant<PageRequest, ApiError> readPageRequest(
    const QUrlQuery &query, int defaultPerPage, int maxPerPage)
{
    const std::optional<int> page = positive(query, QStringLiteral("page"), 1);
    const std::optional<int> perPage = positive(query, QStringLiteral("per_page"), defaultPerPage);
    // The page is checked before per_page, so a query with both wrong reports only the page; pages
    // past a million are refused outright.
    if (!page || *page > 1000000)
        return invalidField(
            QStringLiteral("page"), QStringLiteral("The page must be a positive whole number."));
    if (!perPage)
        return invalidField(QStringLiteral("per_page"),
            QStringLiteral("The per page value must be a positive whole number."));
    // An oversized per_page is cut rather than refused: per_page=500 with a maximum of 100 gives
    // 100.
    return PageRequest { *page, qMin(*perPage, maxPerPage) };
}

QJsonObject pageInfo(const PageRequest &page, qint64 total)
{
    return QJsonObject { { QStringLiteral("current_page"), page.page },
        { QStringLiteral("last_page"), page.lastPage(total) },
        { QStringLiteral("per_page"), page.perPage }, { QStringLiteral("total"), total } };
}

} // namespace tavro::server
