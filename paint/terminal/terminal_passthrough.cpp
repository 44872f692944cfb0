// SPDX-License-Identifier: MIT
#include "terminal_passthrough.h"

namespace pel {

// Copies the bytes in one pass, so that ESC [ H inside goes out as ESC ESC [ H.
std::string wrap_for_tmux(std::string_view sequence) {
  std::string out = "\x1bPtmux;";
  out.reserve(out.size() + sequence.size() + sequence.size() / 8 + 2);
  for (const char c : sequence) {
    if (c == '\x1b') out += '\x1b';
    out += c;
  }
  out += "\x1b\\";
  return out;
}

}  // namespace pel
