/*
 * Hands a local path, as a file URL, to whatever URL opener the installed provider returns. It
 * answers false when there is no provider, the provider returns no opener, or the opener declines
 * the URL.
 */
#include "views/navigation/local_file_opener.h"

#include "engine_api.h"

#include <QUrl>

namespace tavro {

LocalFileOpener::Provider LocalFileOpener::s_provider;

void LocalFileOpener::setProvider(Provider provider)
{
    s_provider = std::move(provider);
}

engine::UrlOpenerPlugin *LocalFileOpener::current()
{
    return s_provider ? s_provider() : nullptr;
}

bool LocalFileOpener::open(const QString &path)
{
    engine::UrlOpenerPlugin *opener = current();
    if (!opener)
        return false;
    const QUrl url = QUrl::fromLocalFile(path);
    // canLaunch is asked first, so launch only runs for a URL the opener says it can take.
    return opener->canLaunch(url) && opener->launch(url);
}

} // namespace tavro
