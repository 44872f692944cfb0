// SPDX-License-Identifier: MIT
// The terminal as the terminal display holds it, from the graphics screen to the text
// screen: a key watch takes it over (alternate screen, hidden cursor, raw keys) whenever the
// program is in the terminal's foreground and hands it back on every way out, and the
// terminal's resizes are watched meanwhile.
#pragma once

#include <signal.h>

#include <optional>
#include <string>

#include "console.h"

namespace pel {

class TerminalHold {
 public:
  TerminalHold() = default;
  ~TerminalHold() { end(); }
  TerminalHold(const TerminalHold&) = delete;
  TerminalHold& operator=(const TerminalHold&) = delete;

  // `removal` is written on every way out, a signal included, before the terminal is
  // handed back: what removes pictures that leaving the alternate screen does not.
  void begin(const std::string& removal);
  void end();
  bool held() const { return watch_.has_value(); }
  // True while the terminal is this program's now; when it is not yet, first takes it over
  // if the program has come to the foreground.
  bool active() { return watch_.has_value() && watch_->active(); }
  // A background job whose keys come from this terminal once it is in front.
  bool takes_keys() const { return watch_.has_value() && watch_->takes_keys(); }
  // Readable once the terminal was resized (-1 when resizes cannot be watched).
  int resize_fd() const;
  // True when the terminal was resized, or handed back and taken over anew, since the last
  // look: whatever it showed must be drawn anew.
  bool changed();

 private:
  std::string leave_;  // what the guard writes on the way out, fixed while the span lasts
  std::optional<KeyWatch> watch_;
  struct sigaction old_resize_action_ {};
};

}  // namespace pel
