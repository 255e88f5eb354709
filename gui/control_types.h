// The control factory's table: the skin type names a skin dialog file may
// use for controls its dialog class does not declare, and what each makes.
#pragma once

class CDesktop;

// Registers "panel", "label", "button", "custombutton", "checkbox", "radio",
// "progress", "edit", "editbutton", "scrollbar", "listbox", "combobox" and
// "picture" with the desktop's factory. "checkbox" and "radio" make push
// buttons; the skin's type attribute turns them into their kind.
void RegisterControlTypes(CDesktop& desktop);
