// SPDX-License-Identifier: MIT
#include "terminal_probe.h"

#include <vector>

namespace pel {
namespace {

constexpr char esc = '\x1b';

// The numbers of a CSI sequence's parameters, "" and missing ones as 0.
std::vector<int> numbers_of(std::string_view parameters) {
  std::vector<int> numbers(1, 0);
  for (const char c : parameters) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9' && numbers.back() < 100000) {
      numbers.back() = numbers.back() * 10 + (c - '0');
    }
  }
  return numbers;
}

// A pixel size as answered, when both numbers are within 1 to `limit`.
bool within(int width, int height, int limit) {
  return width > 0 && height > 0 && width <= limit && height <= limit;
}

// Takes a CSI sequence's meaning if it is one of the answers; false for anything else,
// which is then a key (a cursor or function key sends CSI sequences too).
bool take_csi(std::string_view parameters, char final_byte, ProbeAnswers& answers) {
  const bool query = !parameters.empty() && parameters[0] == '?';
  const std::vector<int> n = numbers_of(query ? parameters.substr(1) : parameters);
  if (query && final_byte == 'c') {
    answers.attributes_seen = true;
    for (std::size_t i = 1; i < n.size(); ++i) {
      if (n[i] == 4) answers.sixel = true;
    }
    return true;
  }
  if (query && final_byte == 'S') {  // XTSMGRAPHICS: item; status; values
    if (n.size() >= 4 && n[0] == 2 && n[1] == 0 && within(n[2], n[3], max_area_pixels)) {
      answers.sixel_max_width = n[2];
      answers.sixel_max_height = n[3];
    }
    return true;
  }
  if (!query && final_byte == 't' && n.size() == 3) {
    if (n[0] == 6) {
      if (within(n[2], n[1], max_cell_pixels)) {
        answers.cell_height = n[1];
        answers.cell_width = n[2];
      }
      return true;
    }
    if (n[0] == 4) {
      if (within(n[2], n[1], max_area_pixels)) {
        answers.area_height = n[1];
        answers.area_width = n[2];
      }
      return true;
    }
  }
  return false;
}

// An APC answer of kitty's graphics protocol: "G" keys ";" message.
void take_apc(std::string_view body, ProbeAnswers& answers) {
  if (body.empty() || body[0] != 'G') return;
  const std::size_t semicolon = body.find(';');
  const std::string_view keys =
      body.substr(1, semicolon == std::string_view::npos ? std::string_view::npos : semicolon - 1);
  const std::string id = "i=" + std::to_string(kitty_probe_id);
  bool ours = false;
  for (std::size_t at = 0; at <= keys.size();) {
    std::size_t end = keys.find(',', at);
    if (end == std::string_view::npos) end = keys.size();
    if (keys.substr(at, end - at) == id) ours = true;
    at = end + 1;
  }
  if (!ours) return;
  answers.kitty_answered = true;
  answers.kitty_ok = semicolon != std::string_view::npos && body.substr(semicolon + 1) == "OK";
}

// A DCS answer. DECRQSS on the graphic rendition: "1$r" and the attributes as the terminal
// keeps them; the colour set was 1, 2, 3, which it keeps exactly ("48:2::1:2:3" or
// "48;2;1;2;3", with or without a colour space), or as a palette index ("48;5;16").
void take_dcs(std::string_view body, ProbeAnswers& answers) {
  if (body.size() < 4 || body.substr(0, 3) != "1$r" || body.back() != 'm') return;
  // The attributes between semicolons, ':' read as ';', so that each can be found whole.
  std::string attributes = ";";
  for (const char c : body.substr(3, body.size() - 4)) attributes += c == ':' ? ';' : c;
  attributes += ';';
  if (attributes.find(";48;2;1;2;3;") != std::string::npos ||
      attributes.find(";48;2;;1;2;3;") != std::string::npos ||
      attributes.find(";48;2;0;1;2;3;") != std::string::npos) {
    answers.colours = AnsweredColours::direct_24bit;
  } else if (attributes.find(";48;5;") != std::string::npos) {
    answers.colours = AnsweredColours::indexed_256;
  }
}

}  // namespace

std::string probe_request() {
  return "\x1b_Gi=" + std::to_string(kitty_probe_id) +
         ",s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\"       // a 1 x 1 image, only asked about
         "\x1b[?2;1;0S"                           // the largest sixel image
         "\x1b[16t"                               // a cell in pixels
         "\x1b[14t"                               // the text area in pixels
         "\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m"  // what a 24-bit colour becomes
         "\x1b[c";
}

ProbeParse parse_probe_answers(std::string_view bytes) {
  ProbeParse parse;
  ProbeAnswers& answers = parse.answers;
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (answers.attributes_seen) {
      answers.keys.append(bytes.substr(at));
      break;
    }
    if (bytes[at] != esc) {
      answers.keys += bytes[at++];
      continue;
    }
    if (at + 1 == bytes.size()) {
      parse.unfinished = 1;
      break;
    }
    const char kind = bytes[at + 1];
    if (kind == '_' || kind == 'P') {
      const std::size_t end = bytes.find("\x1b\\", at + 2);
      if (end == std::string_view::npos) {
        parse.unfinished = bytes.size() - at;
        break;
      }
      const std::string_view body = bytes.substr(at + 2, end - at - 2);
      if (kind == '_') {
        take_apc(body, answers);
      } else {
        take_dcs(body, answers);
      }
      at = end + 2;
      continue;
    }
    if (kind == '[') {
      std::size_t p = at + 2;
      while (p < bytes.size() && bytes[p] >= 0x30 && bytes[p] <= 0x3F) ++p;
      const std::size_t parameters_end = p;
      while (p < bytes.size() && bytes[p] >= 0x20 && bytes[p] <= 0x2F) ++p;
      if (p == bytes.size()) {
        parse.unfinished = bytes.size() - at;
        break;
      }
      const char final_byte = bytes[p];
      const bool answer =
          final_byte >= 0x40 && final_byte <= 0x7E && parameters_end == p &&
          take_csi(bytes.substr(at + 2, parameters_end - at - 2), final_byte, answers);
      if (!answer) answers.keys.append(bytes.substr(at, p + 1 - at));
      at = p + 1;
      continue;
    }
    answers.keys += bytes[at++];  // ESC as a key, and what follows it on its own
  }
  return parse;
}

}  // namespace pel
