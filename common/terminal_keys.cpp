// SPDX-License-Identifier: MIT
#include "terminal_keys.h"

#include <cstddef>

namespace pel {
namespace {

constexpr int escape = 0x1B;

struct KeyCode {
  int key;   // the final byte, or the number before "~"
  int scan;  // the PC's scan code
};

// "ESC [ ... x" and "ESC O x", by their final byte.
constexpr KeyCode final_byte_codes[] = {
    {'A', 0x48}, {'B', 0x50}, {'C', 0x4D}, {'D', 0x4B},  // up, down, right, left
    {'H', 0x47}, {'F', 0x4F},                            // home, end
    {'P', 0x3B}, {'Q', 0x3C}, {'R', 0x3D}, {'S', 0x3E},  // F1 to F4
};

// "ESC [ n ~", by n.
constexpr KeyCode number_codes[] = {
    {1, 0x47},  {7, 0x47},  {2, 0x52},  {3, 0x53},   // home (two forms), insert, delete
    {4, 0x4F},  {8, 0x4F},  {5, 0x49},  {6, 0x51},   // end (two forms), page up, page down
    {11, 0x3B}, {12, 0x3C}, {13, 0x3D}, {14, 0x3E},  // F1 to F4 on older terminals
    {15, 0x3F}, {17, 0x40}, {18, 0x41}, {19, 0x42},  // F5 to F8
    {20, 0x43}, {21, 0x44}, {23, 0x85}, {24, 0x86},  // F9, F10, F11, F12
};

template <std::size_t N>
int scan_code(const KeyCode (&codes)[N], int key, int unknown) {
  for (const KeyCode& code : codes) {
    if (code.key == key) return code.scan;
  }
  return unknown;
}

// An unknown final byte is passed on as it is; an unknown number gives 0.
int scan_code_for_final(int final_byte) {
  return scan_code(final_byte_codes, final_byte, final_byte);
}
int scan_code_for_number(int n) { return scan_code(number_codes, n, 0); }

// A terminal's answer to a question (device attributes "ESC [ ? ... c", window sizes
// "ESC [ ... t", modes "ESC [ ? ... $ y", status "ESC [ ... n") is no key press: one that
// arrives late, after its question was no longer waited for, must not end a key wait.
bool is_terminal_report(int final_byte, int private_marker) {
  return private_marker == '?' || private_marker == '>' || final_byte == 't' || final_byte == 'c' ||
         final_byte == 'y' || final_byte == 'n';
}

void add_control_sequence(const NextByte& next_byte, PcKeys& keys) {
  int number = 0;
  bool first_parameter = true;
  int private_marker = 0;
  for (int length = 0; length < 32; ++length) {
    const int c = next_byte();
    if (c < 0) break;
    if (length == 0 && (c == '?' || c == '>')) private_marker = c;
    if (c >= 0x40 && c <= 0x7E) {
      if (is_terminal_report(c, private_marker)) return;
      keys.add_extended(c == '~' ? scan_code_for_number(number) : scan_code_for_final(c));
      return;
    }
    if (c == ';') first_parameter = false;
    if (first_parameter && c >= '0' && c <= '9' && number < 1000) number = number * 10 + (c - '0');
  }
  keys.add_extended(0);  // cut short: still one key
}

// "ESC P", "ESC _", "ESC ]" and "ESC ^" begin the strings terminals answer in (DECRQSS,
// kitty's graphics replies, colour reports), which run to ESC \ or BEL and are no key
// press. With nothing after them they are Alt with the key, as any other letter.
void add_string_or_alt(int second, const NextByte& next_byte, PcKeys& keys) {
  int c = next_byte();
  if (c < 0) {
    keys.add(0);
    keys.add(second);
    return;
  }
  for (int length = 0; length < 4096 && c >= 0 && c != 0x07; ++length) {
    if (c == escape) {
      next_byte();  // the backslash that ends the string
      return;
    }
    c = next_byte();
  }
}

}  // namespace

void add_terminal_key(int first, const NextByte& next_byte, PcKeys& keys) {
  if (first == escape) {
    const int second = next_byte();
    if (second < 0) {
      keys.add(escape);  // the Escape key itself
    } else if (second == '[') {
      add_control_sequence(next_byte, keys);
    } else if (second == 'P' || second == '_' || second == ']' || second == '^') {
      add_string_or_alt(second, next_byte, keys);
    } else if (second == 'O') {
      const int final_byte = next_byte();
      keys.add_extended(final_byte < 0 ? 0 : scan_code_for_final(final_byte));
    } else {
      keys.add(0);  // Alt with a key, two characters as on the PC: a zero, then the key
      keys.add(second);
    }
    return;
  }
  if (first >= 0xC0 && first < 0xF8) {
    const int more = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : 1;
    for (int i = 0; i < more; ++i) {
      if (next_byte() < 0) break;
    }
    keys.add('?');  // one character typed; the viewer never looks at its value
    return;
  }
  keys.add(first);
}

void add_typed_keys(std::string_view typed, PcKeys& keys) {
  std::size_t at = 0;
  const NextByte next_typed = [&]() -> int {
    return at < typed.size() ? static_cast<unsigned char>(typed[at++]) : -1;
  };
  while (at < typed.size())
    add_terminal_key(static_cast<unsigned char>(typed[at++]), next_typed, keys);
}

}  // namespace pel
