// What a terminal says about its graphics when asked at start: the questions, written in
// one go and ending with the primary device attributes request, whose answer every terminal
// gives and so marks the end; and the answers picked out of what comes back, with any keys
// typed meanwhile kept in order.
#pragma once

#include <string>
#include <string_view>

namespace pel {

inline constexpr int kitty_probe_id = 31;

// The kitty graphics query, the sixel geometry (XTSMGRAPHICS), the cell and text area sizes
// in pixels, then the device attributes.
std::string probe_request();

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
