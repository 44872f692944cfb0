// SPDX-License-Identifier: MIT
// The key waits of a display. A key press can give two characters and a wait takes one, so
// each display keeps its characters in a queue (with those of its own keys, as a window's):
// a wait takes the first queued character at once, and only when there is none waits for
// console input, takes in the key press that comes whole, and hands out its first character.
#pragma once

#include "console.h"
#include "pc_keys.h"

namespace pel {

// Without a limit; -1 at the end of input.
int take_key(PcKeys& keys);

// As console_wait_key_or(), with a key press that comes taken in whole: the event's key is
// its first character, and the rest stays queued.
ConsoleEvent take_key_or(PcKeys& keys, int other_fd, int timeout_ms);

}  // namespace pel
