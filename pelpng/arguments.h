// SPDX-License-Identifier: MIT
// pelpng's command line: options, then the image file and the PNG file.
#pragma once

#include <string>

namespace pel {

struct PngArguments {
  int palette = 0;         // 0 or 1
  int width = 0;           // the reduced picture's width in pels; 0: the picture's own
  std::string image_file;  // "-": standard input
  std::string png_file;    // "-": standard output
  bool help = false;
  bool version = false;
};

struct ArgumentsRead {
  PngArguments arguments;
  std::string error;  // what is wrong with the command line; empty when nothing is
};

// Reads "--palette 0|1", "--width N" (also as --palette=1, --width=N), "--help",
// "--version", "--" (the end of the options) and the two names, in any order.
ArgumentsRead read_png_arguments(int argc, const char* const* argv);

}  // namespace pel
