// SPDX-License-Identifier: MIT
// Keys pressed in the window as the PC's console delivered them: a key with a character
// gives that character, cursor and function keys give two, a zero and then the key's scan
// code. Characters typed as text come from SDL's text input, the rest from key presses.
#pragma once

#include <SDL.h>

#include "pc_keys.h"

namespace pel {

// Ctrl+C: the break request, which ends the program instead of being a key.
bool is_interrupt_key(const SDL_KeyboardEvent& key);

// Appends the characters a key press gives that text input does not.
void add_key_press(const SDL_KeyboardEvent& key, PcKeys& keys);

// Appends the characters of typed text (UTF-8), one for each character typed.
void add_typed_text(const char* text, PcKeys& keys);

}  // namespace pel
