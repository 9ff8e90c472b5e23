// The look of the player's own menus (the station list's and the tray's): a light panel with
// dark text, fixed like the window they belong to, so that a dark desktop palette cannot put
// light text on it.
#pragma once

inline const char* const fixedMenuSheet =
    "QMenu { background-color: rgb(212, 208, 200); color: black; border: 2px solid #555; }"
    "QMenu::item:selected { color: rgb(0, 100, 0); background-color: white; }"
    "QMenu::item:disabled { color: rgb(100, 100, 100); }"
    "QMenu::separator { height: 1px; background: #555; margin: 3px 6px; }";
