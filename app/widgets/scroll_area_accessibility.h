#pragma once

namespace tavro {

// Gives every scroll area (QAbstractScrollArea and QScrollArea; item views and text editors keep
// their own interfaces) an accessible interface of ours that checks the child index a screen
// reader asks for. The toolkit's own reads past the end of its child list when asked for a child
// that is not there, which a reader does when a scroll bar goes away between counting the
// children and walking them. Installed once per process, before the first screen is built (an
// interface made earlier is kept by the toolkit's cache). Safe to call again.
void installScrollAreaAccessibility();

} // namespace tavro
