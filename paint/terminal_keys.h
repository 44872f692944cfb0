// Keys typed on a terminal as the PC's console delivered them. A terminal sends a cursor or
// function key as an escape sequence of several bytes, and a character beyond ASCII as
// several UTF-8 bytes; taken byte by byte, one key press would end both key waits and leave
// the rest for the shell. So a sequence is taken whole, and it gives what the PC gave: a
// cursor or function key a zero and then the key's scan code, any other key one character.
#pragma once

#include <deque>

namespace pel {

// Takes the rest of the key press that began with the byte `first` (already taken from
// standard input) and appends the characters it gives.
void add_terminal_key(int first, std::deque<int>& characters);

// The first of the characters, taken out of the queue.
int take_first(std::deque<int>& characters);

}  // namespace pel
