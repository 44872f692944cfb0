// SPDX-License-Identifier: MIT
#include "console_keys.h"

namespace pel {

// A terminal's late answer to a question is taken in whole and gives no character, so the
// waits go on until a key press gives one.
int take_key(PcKeys& keys) {
  while (keys.empty()) {
    const int key = console_wait_key();
    if (key < 0) return key;
    add_console_key(key, keys);
  }
  return keys.take();
}

ConsoleEvent take_key_or(PcKeys& keys, int other_fd, int timeout_ms) {
  while (keys.empty()) {
    const ConsoleEvent event = console_wait_key_or(other_fd, timeout_ms);
    if (event.what != ConsoleWait::key) return event;
    add_console_key(event.key, keys);
  }
  return {ConsoleWait::key, keys.take()};
}

}  // namespace pel
