// SPDX-License-Identifier: MIT
// What a terminal says about its graphics and colours when asked at start: the questions,
// written in one go and ending with the primary device attributes request, whose answer
// every terminal gives and so marks the end; and the answers picked out of what comes back,
// with any keys typed meanwhile kept in order. Every size a terminal answers is bounded here,
// where it is read: one out of bounds counts as not said.
#pragma once

#include <string>
#include <string_view>

namespace pel {

inline constexpr int kitty_probe_id = 31;

// The largest cell and text area believed, in pixels: a few hundred pixels a cell, and what
// the largest screens hold (8K) with room to spare.
inline constexpr int max_cell_pixels = 512;
inline constexpr int max_area_pixels = 8192;

// The kitty graphics query, the sixel geometry (XTSMGRAPHICS), the cell and text area sizes
// in pixels, what a 24-bit background colour becomes (set, asked back with DECRQSS, and
// reset), then the device attributes.
std::string probe_request();

// The colours a terminal says it keeps: what it made of a 24-bit colour it was given.
enum class AnsweredColours { unknown, indexed_256, direct_24bit };

struct ProbeAnswers {
  bool attributes_seen = false;  // the device attributes answer: the terminal has said all
  bool sixel = false;            // the attributes list 4
  bool kitty_answered = false;   // the graphics query had an answer
  bool kitty_ok = false;         // ... and it was OK
  int sixel_max_width = 0;       // XTSMGRAPHICS: the largest sixel image, 0 when not said
  int sixel_max_height = 0;
  int cell_width = 0;  // pixels, 0 when not said
  int cell_height = 0;
  int area_width = 0;  // the text area in pixels, 0 when not said
  int area_height = 0;
  AnsweredColours colours = AnsweredColours::unknown;
  std::string keys;  // every other byte, in the order it came
};

// Picks the answers out of the bytes read since the request. Bytes after the device
// attributes answer are keys. An escape sequence cut off at the end, before that answer, is
// neither: `unfinished` counts its bytes, which the caller either parses again with what it
// reads next, or, when the terminal has stopped answering, takes as keys.
struct ProbeParse {
  ProbeAnswers answers;
  std::size_t unfinished = 0;
};
ProbeParse parse_probe_answers(std::string_view bytes);

}  // namespace pel
