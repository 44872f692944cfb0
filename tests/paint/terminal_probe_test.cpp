// SPDX-License-Identifier: MIT
// The start-up questions to the terminal and the answers picked out of what comes back.
#include "terminal_probe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "terminal_detect.h"
#include "terminal_passthrough.h"
#include "write_fully.h"

namespace pel {
namespace {

// A terminal on the other end of two pipes: it reads the questions as they come and
// answers, in the order asked, each one it knows (those in `answers`, by the question's
// bytes), after sending `typed` as if keys were pressed first. Inside tmux it answers as
// tmux does.
struct FakeTerminal {
  std::vector<std::pair<std::string, std::string>> answers;
  std::string typed;
  bool through_tmux = false;
};

// The escape sequences of a request, each whole: APC or DCS ... ST, or CSI ... final byte.
std::vector<std::string> sequences_of(std::string_view bytes) {
  std::vector<std::string> sequences;
  std::size_t at = 0;
  while (at + 1 < bytes.size()) {
    const bool string = bytes[at + 1] == '_' || bytes[at + 1] == 'P';
    std::size_t end = string ? bytes.find("\x1b\\", at) + 2 : at + 2;
    if (bytes[at + 1] == '[') {
      while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
      ++end;
    }
    sequences.emplace_back(bytes.substr(at, end - at));
    at = end;
  }
  return sequences;
}

std::string unwrapped_from_tmux(std::string_view wrapped) {
  const std::string_view start = "\x1bPtmux;";
  if (wrapped.substr(0, start.size()) != start || wrapped.size() < start.size() + 2) return {};
  const std::string_view inside = wrapped.substr(start.size(), wrapped.size() - start.size() - 2);
  std::string plain;
  for (std::size_t i = 0; i < inside.size(); ++i) {
    plain += inside[i];
    if (inside[i] == '\x1b' && i + 1 < inside.size() && inside[i + 1] == '\x1b') ++i;
  }
  return plain;
}

int probe_timeout_ms() {
  const char* scale = std::getenv("PEL_TIME_SCALE");
  const int factor = scale != nullptr && std::atoi(scale) > 1 ? std::atoi(scale) : 1;
  return 20000 * factor;  // the probe ends at the last answer: only a fault waits this long
}

// What probe_terminal makes of that terminal's answers, and how long it took. The terminal
// stays open after answering, so the probe ends at an answer or at the time allowed.
ProbeAnswers probe(const FakeTerminal& terminal, std::chrono::milliseconds* took = nullptr,
                   int timeout_ms = probe_timeout_ms()) {
  int questions[2];
  int replies[2];
  EXPECT_EQ(::pipe(questions), 0);
  EXPECT_EQ(::pipe(replies), 0);
  std::thread other_end([&] {
    std::string asked;
    char chunk[256];
    ssize_t n;
    while ((n = ::read(questions[0], chunk, sizeof chunk)) > 0) {
      asked.append(chunk, static_cast<std::size_t>(n));
      // The request comes in one write, ending with the device attributes (inside tmux,
      // those asked of tmux itself after the passthrough).
      if (asked.ends_with("\x1b[c")) break;
    }
    std::vector<std::string> questions_asked = sequences_of(asked);
    if (terminal.through_tmux) {
      // tmux passes the questions on and keeps their answers (3.3 does, whether it allows
      // the passthrough or not): only what it was asked itself is answered.
      const std::size_t wrapped_end = asked.rfind("\x1b\\") + 2;
      EXPECT_EQ(unwrapped_from_tmux(asked.substr(0, wrapped_end)), probe_request());
      questions_asked = {asked.substr(wrapped_end)};
    }
    std::string reply = terminal.typed;
    for (const std::string& question : questions_asked) {
      for (const auto& [known, answer] : terminal.answers) {
        if (question == known) reply += answer;
      }
    }
    write_fully(replies[1], reply);
  });
  const auto start = std::chrono::steady_clock::now();
  ProbeAnswers answers =
      probe_terminal(replies[0], questions[1], terminal.through_tmux, timeout_ms);
  if (took != nullptr) {
    *took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start);
  }
  ::close(questions[1]);
  other_end.join();
  for (int fd : {questions[0], replies[0], replies[1]}) ::close(fd);
  return answers;
}

const std::pair<std::string, std::string> kitty_query = {
    "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\", "\x1b_Gi=31;OK\x1b\\"};
const std::pair<std::string, std::string> sixel_geometry = {"\x1b[?2;1;0S", "\x1b[?2;0;1000;800S"};
const std::pair<std::string, std::string> cell_size = {"\x1b[16t", "\x1b[6;20;10t"};
const std::pair<std::string, std::string> area_size = {"\x1b[14t", "\x1b[4;480;800t"};
const std::pair<std::string, std::string> attributes = {"\x1b[c", "\x1b[?62;4;22c"};

TEST(TerminalProbe, RequestAsksEverythingAndEndsWithTheAttributes) {
  EXPECT_EQ(probe_request(),
            "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\\x1b[?2;1;0S\x1b[16t\x1b[14t"
            "\x1b[48;2;1;2;3m\x1bP$qm\x1b\\\x1b[0m\x1b[c");
}

TEST(TerminalProbe, EveryAnswerOfATerminalThatAnswersAllIsTaken) {
  // Answered in the order asked, the device attributes come last: nothing is left for keys.
  {
    const ProbeAnswers a =
        probe({{kitty_query, sixel_geometry, cell_size, area_size, attributes}, "", false});
    EXPECT_TRUE(a.attributes_seen);
    EXPECT_TRUE(a.kitty_answered);
    EXPECT_TRUE(a.kitty_ok);
    EXPECT_TRUE(a.sixel);
    EXPECT_EQ(a.sixel_max_width, 1000);
    EXPECT_EQ(a.sixel_max_height, 800);
    EXPECT_EQ(a.cell_width, 10);
    EXPECT_EQ(a.cell_height, 20);
    EXPECT_EQ(a.area_width, 800);
    EXPECT_EQ(a.area_height, 480);
    EXPECT_EQ(a.keys, "");
  }
}

TEST(TerminalProbe, ATerminalThatOnlyGivesItsAttributesEndsTheQuestionsAtOnce) {
  // An old terminal ignores what it does not know; its attributes answer is the end, long
  // before the time allowed for answers.
  std::chrono::milliseconds took{};
  const ProbeAnswers a = probe({{{"\x1b[c", "\x1b[?1;2c"}}, "x"}, &took);
  EXPECT_TRUE(a.attributes_seen);
  EXPECT_FALSE(a.kitty_answered);
  EXPECT_FALSE(a.sixel);
  EXPECT_EQ(a.cell_width, 0);
  EXPECT_EQ(a.area_width, 0);
  EXPECT_EQ(a.keys, "x");  // typed before the answer
  EXPECT_LT(took.count(), probe_timeout_ms() / 2);
}

TEST(TerminalProbe, InsideTmuxItsOwnAttributesEndTheQuestionsAtOnce) {
  std::chrono::milliseconds took{};
  const ProbeAnswers a = probe(
      {{kitty_query, sixel_geometry, cell_size, area_size, {"\x1b[c", "\x1b[?1;2c"}}, "q", true},
      &took);
  EXPECT_TRUE(a.attributes_seen);
  EXPECT_FALSE(a.kitty_answered);
  EXPECT_EQ(a.cell_width, 0);
  EXPECT_EQ(a.keys, "q");
  EXPECT_LT(took.count(), probe_timeout_ms() / 2);
}

TEST(TerminalProbe, ATerminalThatNeverAnswersLeavesNothingAnswered) {
  const ProbeAnswers a = probe({{}, "typed"}, nullptr, 100);
  EXPECT_FALSE(a.attributes_seen);
  EXPECT_FALSE(a.kitty_answered);
  EXPECT_EQ(a.keys, "typed");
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
