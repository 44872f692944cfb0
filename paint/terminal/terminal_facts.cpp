// SPDX-License-Identifier: MIT
#include "terminal_facts.h"

#include <langinfo.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <string>

namespace pel {

// Asks the system afresh at each call for the terminal's size, the locale's encoding and whether
// the terminal can be questioned.
TerminalSize terminal_size_now() {
  TerminalSize size;
  winsize w{};
  // A terminal may report 0 columns or rows with success; the defaults then stand.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &w) == 0 && w.ws_col > 0 && w.ws_row > 0) {
    size = {w.ws_col, w.ws_row, w.ws_xpixel, w.ws_ypixel};
  }
  return size;
}

bool locale_is_utf8() {
  // Nothing else here depends on the locale, so the program's is put back at once.
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  // Copied, because the next setlocale may overwrite the string.
  const std::string saved = current != nullptr ? current : "C";
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    utf8 = codeset != nullptr &&
           (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

bool can_ask_terminal() {
  struct stat in {};
  struct stat out {};
  if (::fstat(STDIN_FILENO, &in) != 0 || ::fstat(STDOUT_FILENO, &out) != 0) return false;
  // Answers arrive on the input, so it must be the output's own terminal.
  if (!S_ISCHR(in.st_mode) || in.st_rdev != out.st_rdev || !isatty(STDIN_FILENO)) return false;
  const pid_t foreground = tcgetpgrp(STDOUT_FILENO);
  // Reading from a background group would raise SIGTTIN; an unknown group (-1) passes.
  return foreground < 0 || foreground == getpgrp();
}

}  // namespace pel
