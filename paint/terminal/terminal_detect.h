// SPDX-License-Identifier: MIT
// Which picture a terminal can show: real pixels (kitty's graphics, sixel or iTerm2's inline
// images), coloured characters, or nothing. Chosen from the environment, and from what the
// terminal answers to the questions asked at start; keys typed meanwhile are kept.
#pragma once

#include <string>

#include "terminal_colours.h"
#include "terminal_probe.h"

namespace pel {

enum class TerminalGraphics { none, cells, kitty, sixel, iterm2 };

// The environment entries that count (each may be null).
struct TerminalEnvironment {
  const char* term = nullptr;
  const char* term_program = nullptr;  // TERM_PROGRAM
  const char* lc_terminal = nullptr;   // LC_TERMINAL
  const char* tmux = nullptr;          // TMUX
  const char* forced = nullptr;        // PELPAINT_TERMINAL
};

TerminalEnvironment environment_now();

// What to do before drawing: use `graphics` as it is, or ask the terminal first (`probe`),
// and whether graphics go through tmux's passthrough.
struct TerminalPlan {
  TerminalGraphics graphics = TerminalGraphics::cells;
  bool probe = false;
  bool through_tmux = false;
};

TerminalPlan plan_for(const TerminalEnvironment& environment);

// After the probe: kitty before sixel before iTerm2, else characters.
TerminalGraphics choose_graphics(const TerminalEnvironment& environment,
                                 const ProbeAnswers& answers);

// The colours to use: what the terminal said it made of a 24-bit colour, else what the
// environment claims.
ColourDepth colour_depth_for(ColourDepth from_environment, const ProbeAnswers& answers);

// Writes the questions to out_fd (inside tmux's passthrough when asked) and reads the
// answers from in_fd until the device attributes come or timeout_ms pass. What was typed
// meanwhile ends up in the answers' keys, a sequence cut off by the timeout included.
ProbeAnswers probe_terminal(int in_fd, int out_fd, bool through_tmux, int timeout_ms);

}  // namespace pel
