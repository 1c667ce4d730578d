#include "url_opener_plugin.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace tavro::host {

bool DesktopUrlOpener::canLaunch(const QUrl &url)
{
    // Only local files are ever opened this way (downloaded recordings); anything else is refused.
    return url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile();
}

bool DesktopUrlOpener::launch(const QUrl &url)
{
    return canLaunch(url) && QDesktopServices::openUrl(url);
}

} // namespace tavro::host
