// SPDX-License-Identifier: MIT
// Decoding what a terminal sends for a key press into what the PC's console delivered, fed
// from bytes in memory: the bytes of one burst arrive together, and between bursts lies a
// pause long enough to end a key press.
#include "terminal_keys.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace pel {
namespace {

std::vector<int> decoded(const std::vector<std::string>& bursts) {
  PcKeys keys;
  std::size_t burst = 0;
  std::size_t at = 0;
  const NextByte next_byte = [&]() -> int {
    if (burst < bursts.size() && at < bursts[burst].size()) {
      return static_cast<unsigned char>(bursts[burst][at++]);
    }
    return -1;  // the pause: nothing comes soon
  };
  while (burst < bursts.size()) {
    if (at == bursts[burst].size()) {
      ++burst;
      at = 0;
      continue;
    }
    const int first = static_cast<unsigned char>(bursts[burst][at++]);
    add_terminal_key(first, next_byte, keys);
  }
  std::vector<int> characters;
  while (!keys.empty()) characters.push_back(keys.take());
  return characters;
}

constexpr int esc = 0x1B;
constexpr int up = 0x48, down = 0x50, right = 0x4D, left = 0x4B, home = 0x47, end = 0x4F;
constexpr int insert = 0x52, del = 0x53, page_up = 0x49, page_down = 0x51;
constexpr int f1 = 0x3B, f2 = 0x3C, f3 = 0x3D, f4 = 0x3E, f5 = 0x3F, f6 = 0x40, f7 = 0x41;
constexpr int f8 = 0x42, f9 = 0x43, f10 = 0x44, f11 = 0x85, f12 = 0x86;

struct KeyCase {
  const char* name;
  std::vector<std::string> bursts;
  std::vector<int> characters;
};

const KeyCase key_cases[] = {
    {"letter", {"a"}, {'a'}},
    {"return", {"\r"}, {'\r'}},
    {"letters_typed_ahead_are_keys_of_their_own", {"ab"}, {'a', 'b'}},
    {"lone_escape", {"\x1b"}, {esc}},
    {"escape_then_a_pause_is_no_alt", {"\x1b", "x"}, {esc, 'x'}},
    {"two_escapes_in_a_row_are_alt_escape", {"\x1b\x1b"}, {0, esc}},
    {"alt_with_a_letter", {"\x1bx"}, {0, 'x'}},
    {"cursor_keys", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, {0, up, 0, down, 0, right, 0, left}},
    {"cursor_keys_in_application_mode", {"\x1bOA\x1bOD"}, {0, up, 0, left}},
    {"home_and_end_by_final_byte",
     {"\x1b[H\x1b[F\x1bOH\x1bOF"},
     {0, home, 0, end, 0, home, 0, end}},
    {"home_and_end_by_number_both_forms",
     {"\x1b[1~\x1b[4~\x1b[7~\x1b[8~"},
     {0, home, 0, end, 0, home, 0, end}},
    {"editing_keys",
     {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"},
     {0, insert, 0, del, 0, page_up, 0, page_down}},
    {"f1_to_f4", {"\x1bOP\x1bOQ\x1bOR\x1bOS"}, {0, f1, 0, f2, 0, f3, 0, f4}},
    {"f1_to_f4_of_older_terminals",
     {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~"},
     {0, f1, 0, f2, 0, f3, 0, f4}},
    {"f1_to_f4_with_a_modifier", {"\x1b[1;2P\x1b[1;5S"}, {0, f1, 0, f4}},
    {"f5_to_f12",
     {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~"},
     {0, f5, 0, f6, 0, f7, 0, f8, 0, f9, 0, f10, 0, f11, 0, f12}},
    {"modifiers_after_the_first_parameter_are_ignored",
     {"\x1b[1;5A\x1b[15;2~\x1b[3;3~"},
     {0, up, 0, f5, 0, del}},
    {"unknown_final_byte_passes_on", {"\x1b[Z"}, {0, 'Z'}},
    {"unknown_number_gives_zero", {"\x1b[99~\x1b[9999~"}, {0, 0, 0, 0}},
    {"sequence_then_a_letter_in_one_burst", {"\x1b[Aq"}, {0, up, 'q'}},
    {"control_sequence_cut_short_is_still_one_key", {"\x1b[", "A"}, {0, 0, 'A'}},
    {"control_sequence_cut_after_a_parameter", {"\x1b[1;5", "x"}, {0, 0, 'x'}},
    {"application_key_cut_short", {"\x1bO", "x"}, {0, 0, 'x'}},
    {"overlong_sequence_stops_after_32_bytes",
     {"\x1b[" + std::string(40, '1') + "~"},
     {0, 0, '1', '1', '1', '1', '1', '1', '1', '1', '~'}},
    // Answers that come after the terminal was no longer waited for, then a key.
    {"terminal_answers_are_no_keys",
     {"\x1b[?62;c\x1b[6;18;9t\x1b[4;720;900t\x1b_Gi=31;OK\x1b\\"
      "\x1bP1$r0;48:2::1:2:3m\x1b\\\x1b]11;rgb:0000/0000/0000\x07\x1b[?2026;2$yx"},
     {'x'}},
    {"alt_with_a_string_opener_alone_is_still_alt", {"\x1bP", "\x1b_"}, {0, 'P', 0, '_'}},
    {"two_byte_character_is_one_key", {"\xc3\xa9x"}, {'?', 'x'}},
    {"three_byte_character_is_one_key", {"\xe2\x82\xac"}, {'?'}},
    {"four_byte_character_is_one_key", {"\xf0\x9f\x98\x80"}, {'?'}},
    {"character_cut_short_is_still_one_key", {"\xe2\x82", "x"}, {'?', 'x'}},
    {"bytes_that_begin_no_character_pass_on", {"\x80\xff"}, {0x80, 0xFF}},
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class TerminalKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(TerminalKeys, DecodeAsThePcGaveThem) {
  EXPECT_EQ(decoded(GetParam().bursts), GetParam().characters);
}

INSTANTIATE_TEST_SUITE_P(Sequences, TerminalKeys, testing::ValuesIn(key_cases),
                         [](const auto& test) { return std::string(test.param.name); });

// Bytes read ahead all at once, as while the terminal was asked what it can show: each key
// press is taken whole, and one cut off at their end is still a key.
TEST(TypedKeys, DecodeKeyPressByKeyPress) {
  PcKeys keys;
  add_typed_keys("a\x1b[B\xc3\xa9\x1bx\x1b[1;5", keys);
  std::vector<int> characters;
  while (!keys.empty()) characters.push_back(keys.take());
  EXPECT_EQ(characters, (std::vector<int>{'a', 0, down, '?', 0, 'x', 0, 0}));
}

}  // namespace
}  // namespace pel
