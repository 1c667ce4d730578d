#pragma once

namespace tavro {

// Accessible interfaces of ours for controls the toolkit describes wrongly to a screen reader:
// - a combo box is named by its label (its accessible name), its choice is its value (the
//   toolkit's own names it by its current choice on Linux: "SIM 1", "5s");
// - an icon inside a text field is named by its action's text or tooltip, the clear button
//   "Clear", and a decorative one after its field;
// - an IconLabel (an icon-font glyph, a private-use character that means nothing read aloud)
//   is skipped (reported invisible) unless it is given an accessible name.
// Once per process, before the first screen is built. Safe to call again.
void installControlAccessibility();

} // namespace tavro
