#include "terminal_keys.h"

#include "console.h"

namespace pel {
namespace {

// The bytes of one sequence come together; a lone Escape key is not kept waiting long.
constexpr int rest_of_sequence_ms = 50;
constexpr int escape = 0x1B;

int next_byte() {
  const ConsoleEvent event = console_wait_key_or(-1, rest_of_sequence_ms);
  return event.what == ConsoleWait::key ? event.key : -1;
}

// Scan codes for the final byte of "ESC [ ... x" and "ESC O x".
int scan_code_for_final(int final_byte) {
  switch (final_byte) {
    case 'A':
      return 0x48;  // up
    case 'B':
      return 0x50;  // down
    case 'C':
      return 0x4D;  // right
    case 'D':
      return 0x4B;  // left
    case 'H':
      return 0x47;  // home
    case 'F':
      return 0x4F;  // end
    case 'P':
      return 0x3B;  // F1 to F4
    case 'Q':
      return 0x3C;
    case 'R':
      return 0x3D;
    case 'S':
      return 0x3E;
    default:
      return final_byte;
  }
}

// Scan codes for "ESC [ n ~".
int scan_code_for_number(int n) {
  switch (n) {
    case 1:
    case 7:
      return 0x47;  // home
    case 2:
      return 0x52;  // insert
    case 3:
      return 0x53;  // delete
    case 4:
    case 8:
      return 0x4F;  // end
    case 5:
      return 0x49;  // page up
    case 6:
      return 0x51;  // page down
    case 11:
      return 0x3B;  // F1 to F4 on older terminals
    case 12:
      return 0x3C;
    case 13:
      return 0x3D;
    case 14:
      return 0x3E;
    case 15:
      return 0x3F;  // F5
    case 17:
      return 0x40;
    case 18:
      return 0x41;
    case 19:
      return 0x42;
    case 20:
      return 0x43;
    case 21:
      return 0x44;  // F10
    case 23:
      return 0x85;  // F11
    case 24:
      return 0x86;  // F12
    default:
      return 0;
  }
}

void add_control_sequence(std::deque<int>& characters) {
  int number = 0;
  bool first_parameter = true;
  for (int length = 0; length < 32; ++length) {
    const int c = next_byte();
    if (c < 0) break;
    if (c >= 0x40 && c <= 0x7E) {
      characters.push_back(0);
      characters.push_back(c == '~' ? scan_code_for_number(number) : scan_code_for_final(c));
      return;
    }
    if (c == ';') first_parameter = false;
    if (first_parameter && c >= '0' && c <= '9' && number < 1000) number = number * 10 + (c - '0');
  }
  characters.push_back(0);  // cut short: still one key
  characters.push_back(0);
}

}  // namespace

void add_terminal_key(int first, std::deque<int>& characters) {
  if (first == escape) {
    const int second = next_byte();
    if (second < 0) {
      characters.push_back(escape);  // the Escape key itself
    } else if (second == '[') {
      add_control_sequence(characters);
    } else if (second == 'O') {
      const int final_byte = next_byte();
      characters.push_back(0);
      characters.push_back(final_byte < 0 ? 0 : scan_code_for_final(final_byte));
    } else {
      characters.push_back(0);  // Alt with a key, as the PC gave it: two characters
      characters.push_back(second);
    }
    return;
  }
  if (first >= 0xC0 && first < 0xF8) {
    const int more = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : 1;
    for (int i = 0; i < more; ++i) {
      if (next_byte() < 0) break;
    }
    characters.push_back('?');  // one character typed; the viewer never looks at its value
    return;
  }
  characters.push_back(first);
}

int take_first(std::deque<int>& characters) {
  const int c = characters.front();
  characters.pop_front();
  return c;
}

}  // namespace pel
