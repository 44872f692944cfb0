// The start-up questions to the terminal and the answers picked out of what comes back.
#include "terminal_probe.h"

#include <gtest/gtest.h>

#include "terminal_passthrough.h"

namespace pel {
namespace {

TEST(TerminalProbe, RequestAsksEverythingAndEndsWithTheAttributes) {
  EXPECT_EQ(probe_request(),
            "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[?2;1;0S\x1b[16t\x1b[14t"
            "\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m\x1b[c");
}

TEST(TerminalProbe, AnswersArePickedOutAndKeysKeptInOrder) {
  struct Case {
    const char* name;
    std::string bytes;
    ProbeAnswers want;
    std::size_t unfinished;
  };
  const auto answers = [](bool seen, bool sixel, bool kitty_answered, bool kitty_ok, int sw, int sh,
                          int cw, int ch, int aw, int ah, std::string keys) {
    ProbeAnswers a;
    a.attributes_seen = seen;
    a.sixel = sixel;
    a.kitty_answered = kitty_answered;
    a.kitty_ok = kitty_ok;
    a.sixel_max_width = sw;
    a.sixel_max_height = sh;
    a.cell_width = cw;
    a.cell_height = ch;
    a.area_width = aw;
    a.area_height = ah;
    a.keys = std::move(keys);
    return a;
  };
  const Case cases[] = {
      {"kitty", "\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t\x1b[4;480;800t\x1b[?62;22c",
       answers(true, false, true, true, 0, 0, 10, 20, 800, 480, ""), 0},
      {"xterm with sixel, keys between the answers",
       "a\x1b[?2;0;1000;1000S"
       "b\x1b[6;17;9t\x1b[A\x1b[4;408;720t"
       "c\x1b[?63;1;2;4;6;9;15;22c",
       answers(true, true, false, false, 1000, 1000, 9, 17, 720, 408, "ab\x1b[Ac"), 0},
      {"kitty error, sixel geometry refused", "\x1b_Gi=31;EINVAL:bad\x1b\\\x1b[?2;3;0S\x1b[?1;2c",
       answers(true, false, true, false, 0, 0, 0, 0, 0, 0, ""), 0},
      {"another image's answer is not ours", "\x1b_Gi=5;OK\x1b\\\x1b[?1;2c",
       answers(true, false, false, false, 0, 0, 0, 0, 0, 0, ""), 0},
      {"keys after the attributes, answer or not",
       "\x1b[?62;4c"
       "x\x1b[6;1;1ty",
       answers(true, true, false, false, 0, 0, 0, 0, 0, 0, "x\x1b[6;1;1ty"), 0},
      {"Escape on its own and function keys are keys",
       "\x1b"
       "q\x1b[15~\x1bOP\x1b[?64;1c",
       answers(true, false, false, false, 0, 0, 0, 0, 0, 0, "\x1bq\x1b[15~\x1bOP"), 0},
      {"nothing answered but typing", "yes\r",
       answers(false, false, false, false, 0, 0, 0, 0, 0, 0, "yes\r"), 0},
      {"cut off in an answer", "k\x1b[6;20",
       answers(false, false, false, false, 0, 0, 0, 0, 0, 0, "k"), 6},
      {"cut off in kitty's answer", "\x1b[4;1;2t\x1b_Gi=31;O",
       answers(false, false, false, false, 0, 0, 0, 0, 2, 1, ""), 9},
      {"cut off after ESC", "z\x1b", answers(false, false, false, false, 0, 0, 0, 0, 0, 0, "z"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProbeParse parse = parse_probe_answers(c.bytes);
    const ProbeAnswers& a = parse.answers;
    EXPECT_EQ(a.attributes_seen, c.want.attributes_seen);
    EXPECT_EQ(a.sixel, c.want.sixel);
    EXPECT_EQ(a.kitty_answered, c.want.kitty_answered);
    EXPECT_EQ(a.kitty_ok, c.want.kitty_ok);
    EXPECT_EQ(a.sixel_max_width, c.want.sixel_max_width);
    EXPECT_EQ(a.sixel_max_height, c.want.sixel_max_height);
    EXPECT_EQ(a.cell_width, c.want.cell_width);
    EXPECT_EQ(a.cell_height, c.want.cell_height);
    EXPECT_EQ(a.area_width, c.want.area_width);
    EXPECT_EQ(a.area_height, c.want.area_height);
    EXPECT_EQ(a.keys, c.want.keys);
    EXPECT_EQ(parse.unfinished, c.unfinished);
  }
}

// A hostile or broken terminal's sizes are not believed: each answer out of bounds counts
// as not said, the others stand.
TEST(TerminalProbe, SizesOutOfBoundsAreNotTaken) {
  struct Case {
    const char* bytes;
    int cell_width, cell_height, area_width, area_height, sixel_width, sixel_height;
  };
  const Case cases[] = {
      {"\x1b[6;2000;2000t\x1b[4;600;800t\x1b[?62c", 0, 0, 800, 600, 0, 0},
      {"\x1b[6;20;10t\x1b[4;99999999999;800t\x1b[?62c", 10, 20, 0, 0, 0, 0},
      {"\x1b[6;0;10t\x1b[4;8193;800t\x1b[?62c", 0, 0, 0, 0, 0, 0},
      {"\x1b[6;512;512t\x1b[4;8192;8192t\x1b[?62c", 512, 512, 8192, 8192, 0, 0},
      {"\x1b[?2;0;65535;65535S\x1b[?2;0;1000;800S\x1b[?62c", 0, 0, 0, 0, 1000, 800},
      {"\x1b[?2;0;9000;800S\x1b[?62c", 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const ProbeAnswers a = parse_probe_answers(c.bytes).answers;
    EXPECT_EQ(a.cell_width, c.cell_width);
    EXPECT_EQ(a.cell_height, c.cell_height);
    EXPECT_EQ(a.area_width, c.area_width);
    EXPECT_EQ(a.area_height, c.area_height);
    EXPECT_EQ(a.sixel_max_width, c.sixel_width);
    EXPECT_EQ(a.sixel_max_height, c.sixel_height);
    EXPECT_TRUE(a.attributes_seen);
    EXPECT_EQ(a.keys, "");
  }
}

// What the terminals here answer to the 24-bit colour asked back (xterm, kitty, mlterm,
// VTE), and answers that say nothing.
TEST(TerminalProbe, ColoursTheTerminalKeeps) {
  struct Case {
    const char* bytes;
    AnsweredColours colours;
  };
  const Case cases[] = {
      {"\x1bP1$r0;48:2::1:2:3m\x1b\\\x1b[?64;1;2c", AnsweredColours::direct_24bit},
      {"\x1bP1$r48:2:1:2:3m\x1b\\\x1b[?62;c", AnsweredColours::direct_24bit},
      {"\x1bP1$r0;48;2;1;2;3m\x1b\\\x1b[?62;c", AnsweredColours::direct_24bit},
      {"\x1bP1$r0;48;5;16m\x1b\\\x1b[?63;4c", AnsweredColours::indexed_256},
      {"\x1bP0$r\x1b\\\x1b[?65;1;9c", AnsweredColours::unknown},
      {"\x1bP1$r0;48;2;1;2;33m\x1b\\\x1b[?62c", AnsweredColours::unknown},
      {"\x1bP1$r0;48;2;11;2;3m\x1b\\\x1b[?62c", AnsweredColours::unknown},
      {"\x1bP1$r0;44m\x1b\\\x1b[?62c", AnsweredColours::unknown},
      {"\x1bP1$r\x1b\\\x1b[?62c", AnsweredColours::unknown},
      {"\x1b[?62c", AnsweredColours::unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const ProbeAnswers a = parse_probe_answers(c.bytes).answers;
    EXPECT_EQ(a.colours, c.colours);
    EXPECT_TRUE(a.attributes_seen);
    EXPECT_EQ(a.keys, "");
  }
  // Cut off before its end, it is waited for.
  EXPECT_EQ(parse_probe_answers("\x1bP1$r0;48").unfinished, 9u);
}

TEST(TerminalProbe, AnswersSplitOverReadsAreFoundWhenParsedAgain) {
  const std::string all = "q\x1b_Gi=31;OK\x1b\\\x1b[6;16;8tw\x1b[?62;4c";
  for (std::size_t cut = 0; cut <= all.size(); ++cut) {
    const ProbeParse first = parse_probe_answers(std::string_view(all).substr(0, cut));
    if (first.answers.attributes_seen) continue;
    const ProbeParse whole = parse_probe_answers(all);
    EXPECT_TRUE(whole.answers.kitty_ok);
    EXPECT_EQ(whole.answers.cell_width, 8);
    EXPECT_EQ(whole.answers.keys, "qw");
    // What the first read gave as keys is never taken back by the second.
    EXPECT_EQ(whole.answers.keys.substr(0, first.answers.keys.size()), first.answers.keys) << cut;
  }
}

TEST(TerminalPassthrough, EscapesAreDoubledInsideTmuxsSequence) {
  EXPECT_EQ(wrap_for_tmux("\x1b[c"), "\x1bPtmux;\x1b\x1b[c\x1b\\");
  EXPECT_EQ(wrap_for_tmux("\x1b_Gi=31;AAAA\x1b\\"),
            "\x1bPtmux;\x1b\x1b_Gi=31;AAAA\x1b\x1b\\\x1b\\");
  EXPECT_EQ(wrap_for_tmux(""), "\x1bPtmux;\x1b\\");
}

}  // namespace
}  // namespace pel
