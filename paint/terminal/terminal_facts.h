// SPDX-License-Identifier: MIT
// What the system tells about the terminal on standard output, asked anew at every call: its
// size, whether the user's locale writes UTF-8, and whether the terminal can be asked
// questions now.
#pragma once

#include "terminal_size.h"

namespace pel {

// The defaults (80 x 24, no pixels) when the terminal does not say.
TerminalSize terminal_size_now();

// Asked of the user's locale, with the program's own put back afterwards.
bool locale_is_utf8();

// The answers come on standard input: only worth asking when it is the same terminal, and
// only when this program is in the terminal's foreground (a terminal that is not the
// controlling one has no foreground to be in).
bool can_ask_terminal();

}  // namespace pel
