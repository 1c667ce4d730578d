#pragma once

#include <QString>
#include <functional>

namespace tavro::engine {
class UrlOpenerPlugin;
}

namespace tavro {

// How a screen hands a local file (a downloaded recording) to the program the desktop registers
// for it: through the engine's URL opener plug-in, which the root application makes reachable.
// Without one (no host, as in tests that install none) nothing opens.
class LocalFileOpener {
public:
    using Provider = std::function<engine::UrlOpenerPlugin *()>;

    static void setProvider(Provider provider);
    // The opener registered now, or null when there is none.
    static engine::UrlOpenerPlugin *current();
    // True when an opener took the file.
    static bool open(const QString &path);

private:
    static Provider s_provider;
};

} // namespace tavro
