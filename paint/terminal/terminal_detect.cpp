// SPDX-License-Identifier: MIT
#include "terminal_detect.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "terminal_passthrough.h"
#include "write_fully.h"

namespace pel {
namespace {

bool is(const char* text, const char* value) {
  return text != nullptr && std::strcmp(text, value) == 0;
}

bool starts_with(const char* text, const char* start) {
  return text != nullptr && std::strncmp(text, start, std::strlen(start)) == 0;
}

struct ForcedChoice {
  const char* name;
  TerminalGraphics graphics;
};

constexpr ForcedChoice forced_choices[] = {
    {"kitty", TerminalGraphics::kitty},   {"sixel", TerminalGraphics::sixel},
    {"iterm2", TerminalGraphics::iterm2}, {"blocks", TerminalGraphics::cells},
    {"none", TerminalGraphics::none},
};

bool inside_tmux(const TerminalEnvironment& environment) {
  return (environment.tmux != nullptr && environment.tmux[0] != '\0') ||
         starts_with(environment.term, "tmux") || starts_with(environment.term, "screen");
}

}  // namespace

TerminalEnvironment environment_now() {
  return {std::getenv("TERM"), std::getenv("TERM_PROGRAM"), std::getenv("LC_TERMINAL"),
          std::getenv("TMUX"), std::getenv("PELPAINT_TERMINAL")};
}

TerminalPlan plan_for(const TerminalEnvironment& environment) {
  TerminalPlan plan;
  plan.through_tmux = inside_tmux(environment);
  for (const ForcedChoice& choice : forced_choices) {
    if (is(environment.forced, choice.name)) {
      plan.graphics = choice.graphics;
      return plan;
    }
  }
  // Without cursor addressing there is no picture to draw.
  if (environment.term == nullptr || environment.term[0] == '\0' || is(environment.term, "dumb")) {
    plan.graphics = TerminalGraphics::none;
    return plan;
  }
  // The Linux console shows no pixels, and would print the kitty query as text.
  plan.probe = !starts_with(environment.term, "linux");
  return plan;
}

ColourDepth colour_depth_for(ColourDepth from_environment, const ProbeAnswers& answers) {
  switch (answers.colours) {
    case AnsweredColours::direct_24bit:
      return ColourDepth::direct_24bit;
    case AnsweredColours::indexed_256:
      return ColourDepth::indexed_256;
    case AnsweredColours::unknown:
      break;
  }
  return from_environment;
}

TerminalGraphics choose_graphics(const TerminalEnvironment& environment,
                                 const ProbeAnswers& answers) {
  if (answers.kitty_ok) return TerminalGraphics::kitty;
  if (answers.sixel) return TerminalGraphics::sixel;
  if (is(environment.term_program, "iTerm.app") || is(environment.lc_terminal, "iTerm2")) {
    return TerminalGraphics::iterm2;
  }
  return TerminalGraphics::cells;
}

ProbeAnswers probe_terminal(int in_fd, int out_fd, bool through_tmux, int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  // Inside tmux the questions go through its passthrough to the terminal outside, which
  // tmux may not allow and whose answers it keeps; the device attributes asked of tmux
  // itself after them come back at once, and end the wait.
  const std::string request =
      through_tmux ? wrap_for_tmux(probe_request()) + "\x1b[c" : probe_request();
  std::string input;
  if (write_fully(out_fd, request) == 0) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      pollfd p{in_fd, POLLIN, 0};
      const int r = ::poll(&p, 1, static_cast<int>(left.count()) + 1);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      char bytes[512];
      const ssize_t n = ::read(in_fd, bytes, sizeof bytes);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;  // the end of input: the waits will see it too
      input.append(bytes, static_cast<std::size_t>(n));
      if (parse_probe_answers(input).answers.attributes_seen) break;
    }
  }
  ProbeParse parse = parse_probe_answers(input);
  // No more answers come: a sequence still open was typed.
  if (parse.unfinished > 0) parse.answers.keys.append(input, input.size() - parse.unfinished);
  return parse.answers;
}

}  // namespace pel
