// SPDX-License-Identifier: MIT
// Keys typed on a terminal as the PC's console delivered them. A terminal sends a cursor or
// function key as an escape sequence of several bytes, and a character beyond ASCII as
// several UTF-8 bytes; taken byte by byte, one key press would end both key waits and leave
// the rest for the shell. So a sequence is taken whole, and it gives what the PC gave: a
// cursor or function key a zero and then the key's scan code, any other key one character.
// The decoder only reads the bytes it is given; where they come from is the caller's.
#pragma once

#include <functional>
#include <string_view>

#include "pc_keys.h"

namespace pel {

// The bytes that follow the first one of a key press: each call gives the next byte, or -1
// when none comes soon (the key press is over, or the input has ended).
using NextByte = std::function<int()>;

// Takes the rest of the key press that began with the byte `first` from next_byte and adds
// the characters it gives.
void add_terminal_key(int first, const NextByte& next_byte, PcKeys& keys);

// The key presses of bytes already read (typed while the terminal was being asked
// something): a sequence cut short at the end of them is still one key.
void add_typed_keys(std::string_view typed, PcKeys& keys);

}  // namespace pel
