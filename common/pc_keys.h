// SPDX-License-Identifier: MIT
// The characters of console input as the PC's console delivered them, queued for the key
// waits to take in order: a key with a character gives that character, a cursor or
// function key two, a zero and then the key's scan code. One key press can give two
// characters, and one wait takes only one, so the rest waits here for the next.
#pragma once

#include <deque>

namespace pel {

class PcKeys {
 public:
  bool empty() const { return characters_.empty(); }
  void add(int character) { characters_.push_back(character); }
  // A key the PC reported by its scan code: a zero, then the code.
  void add_extended(int scan_code) {
    add(0);
    add(scan_code);
  }
  // The first character, taken out of the queue; the queue must not be empty.
  int take() {
    const int c = characters_.front();
    characters_.pop_front();
    return c;
  }

 private:
  std::deque<int> characters_;
};

}  // namespace pel
