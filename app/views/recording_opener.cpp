/*
 * Holds one lookup function for the whole process. currentUrlOpener calls it when one is set and
 * returns null otherwise.
 */
#include "views/recording_opener.h"

namespace tavro {

namespace {
UrlOpenerLookup &lookup()
{
    static UrlOpenerLookup s_lookup;
    return s_lookup;
}
} // namespace

void setUrlOpenerLookup(UrlOpenerLookup value)
{
    lookup() = std::move(value);
}

engine::UrlOpenerPlugin *currentUrlOpener()
{
    return lookup() ? lookup()() : nullptr;
}

} // namespace tavro
