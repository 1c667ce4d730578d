#pragma once

namespace tavro {

// Fusion style, the brand palette, "Segoe UI" with close fallbacks, en-US locale.
void applyApplicationTheme();

} // namespace tavro
