// SPDX-License-Identifier: MIT
#include "arguments.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "messages.h"

namespace pel {
namespace {

template <class... Values>
std::string formatted(const char* format, Values... values) {
  // A message longer than 511 characters is cut short, still terminated.
  char text[512];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// A whole number from 1 to 32767 in plain digits, or 0.
int read_width(std::string_view text) {
  // Five digits at most keep the value within 99999, so the sum cannot overflow. "00320" reads as
  // 320, "000320" is refused, and "0" gives the same 0 as bad text.
  if (text.empty() || text.size() > 5) return 0;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
  }
  return value <= 32767 ? value : 0;
}

}  // namespace

// One pass over the words, stopping at the first error, --help or --version; whatever follows is
// not looked at, so an error before --help wins.
ArgumentsRead read_png_arguments(int argc, const char* const* argv) {
  ArgumentsRead read;
  PngArguments& a = read.arguments;
  std::vector<std::string> names;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    // A lone "-" is a name, and after "--" so is every word, even one like "--width".
    if (options_end || word == "-" || !word.starts_with("-")) {
      names.emplace_back(word);
      continue;
    }
    if (word == "--") {
      options_end = true;
      continue;
    }
    if (word == "--help") {
      a.help = true;
      return read;
    }
    if (word == "--version") {
      a.version = true;
      return read;
    }
    // Without '=' find() gives npos, and the name is the whole word.
    const std::string_view name = word.substr(0, word.find('='));
    if (name != "--palette" && name != "--width") {
      read.error = formatted(png_text::unknown_option, argv[i]);
      return read;
    }
    std::string value;
    // "--width=" gives an empty value, which the checks below refuse.
    if (name.size() < word.size()) {
      value = word.substr(name.size() + 1);
    } else if (i + 1 < argc) {
      // The next word is taken as the value whatever it looks like, even "--".
      value = argv[++i];
    } else {
      read.error = formatted(png_text::missing_value, argv[i]);
      return read;
    }
    if (name == "--palette") {
      if (value != "0" && value != "1") {
        read.error = formatted(png_text::bad_palette, value.c_str());
        return read;
      }
      a.palette = value[0] - '0';
    } else {
      a.width = read_width(value);
      if (a.width == 0) {
        read.error = formatted(png_text::bad_width, value.c_str());
        return read;
      }
    }
  }
  // Names can be counted only here, since options may stand between or after them.
  if (names.size() != 2) {
    const int n = static_cast<int>(names.size());
    read.error = formatted(png_text::operand_count, n, n == 1 ? "" : "s");
    return read;
  }
  a.image_file = names[0];
  a.png_file = names[1];
  return read;
}

}  // namespace pel
