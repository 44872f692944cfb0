// SPDX-License-Identifier: MIT
// pelpng's command line: every form it takes, and what it says about each it refuses.
#include "arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pel {
namespace {

// Each table row pairs a command line with either the values it must yield or the exact message
// that must refuse it. One test feeds the rows to read_png_arguments, comparing the message first
// and the parsed values only where none is expected. A second test takes the two words that are
// accepted without file names.
struct ArgumentCase {
  std::vector<const char*> words;  // after the program's name
  // Zero is also what an accepted line without the option must give, as the first row expects.
  int palette = 0;
  int width = 0;
  const char* image = "";
  const char* png = "";
  const char* error = "";  // empty: accepted
};

// Refused rows spell out zeros and empty names only to reach the error field; they are never
// compared. The width rows sit on both sides of each limit: 1 and 32767 pass, 0 and 32768 do not.
const ArgumentCase cases[] = {
    {{"in.img", "out.png"}, 0, 0, "in.img", "out.png"},
    {{"--palette", "1", "in.img", "out.png"}, 1, 0, "in.img", "out.png"},
    {{"in.img", "--palette=0", "out.png", "--width=2048"}, 0, 2048, "in.img", "out.png"},
    {{"--width", "1", "-", "-"}, 0, 1, "-", "-"},
    {{"--", "--palette", "-x"}, 0, 0, "--palette", "-x"},
    {{"--width", "32767", "a", "b"}, 0, 32767, "a", "b"},
    {{"--palette", "2", "a", "b"}, 0, 0, "", "", "the palette must be 0 or 1, not '2'"},
    {{"--palette=", "a", "b"}, 0, 0, "", "", "the palette must be 0 or 1, not ''"},
    {{"--width", "0", "a", "b"},
     0,
     0,
     "",
     "",
     "the width must be a whole number from 1 to 32767, not '0'"},
    {{"--width", "32768", "a", "b"},
     0,
     0,
     "",
     "",
     "the width must be a whole number from 1 to 32767, not '32768'"},
    {{"--width", "+5", "a", "b"},
     0,
     0,
     "",
     "",
     "the width must be a whole number from 1 to 32767, not '+5'"},
    {{"a", "b", "--width"}, 0, 0, "", "", "option '--width' needs a value"},
    {{"-p", "a", "b"}, 0, 0, "", "", "unknown option '-p'"},
    {{"--palettes=1", "a", "b"}, 0, 0, "", "", "unknown option '--palettes=1'"},
    {{}, 0, 0, "", "", "expected IMAGE_FILE and PNG_FILE, got 0 names"},
    {{"a"}, 0, 0, "", "", "expected IMAGE_FILE and PNG_FILE, got 1 name"},
    {{"a", "b", "c"}, 0, 0, "", "", "expected IMAGE_FILE and PNG_FILE, got 3 names"},
};

TEST(PngArguments, EveryFormAndEveryRefusal) {
  for (const ArgumentCase& c : cases) {
    // The program's name takes the first place, so {"a"} is passed as a count of 2 yet reported as
    // 1 name.
    std::vector<const char*> argv = {"pelpng"};
    argv.insert(argv.end(), c.words.begin(), c.words.end());
    const ArgumentsRead read = read_png_arguments(static_cast<int>(argv.size()), argv.data());
    std::string words;
    for (const char* w : c.words) words += std::string(w) + " ";
    // The expectations below don't stop the loop, so a failure needs the words to tell which row
    // it came from.
    SCOPED_TRACE(words);
    EXPECT_EQ(read.error, c.error);
    if (*c.error != '\0') continue;
    EXPECT_EQ(read.arguments.palette, c.palette);
    EXPECT_EQ(read.arguments.width, c.width);
    EXPECT_EQ(read.arguments.image_file, c.image);
    EXPECT_EQ(read.arguments.png_file, c.png);
  }
}

TEST(PngArguments, HelpAndVersionNeedNoNames) {
  for (const char* word : {"--help", "--version"}) {
    const char* argv[] = {"pelpng", "--palette", "1", word};
    const ArgumentsRead read = read_png_arguments(4, argv);
    EXPECT_EQ(read.error, "");
    // Both flags are checked for each word, so --help must also leave version unset.
    EXPECT_EQ(read.arguments.help, std::string(word) == "--help");
    EXPECT_EQ(read.arguments.version, std::string(word) == "--version");
  }
}

}  // namespace
}  // namespace pel
