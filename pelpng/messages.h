// SPDX-License-Identifier: MIT
// Every text pelpng prints, in one place.
#pragma once

namespace pel::png_text {

// The same words open help below, but as a separate literal: a change to the options or operands
// has to be made in both.
inline constexpr const char* usage_line =
    "Usage: pelpng [--palette 0|1] [--width N] IMAGE_FILE PNG_FILE\n";

inline constexpr const char* help =
    "Usage: pelpng [--palette 0|1] [--width N] IMAGE_FILE PNG_FILE\n"
    "Writes the picture of an image file from pelgrind as a four-colour PNG file, every pel\n"
    "in the colour pelpaint's screen shows for it.\n"
    "\n"
    "  --palette 0|1  the screen's palette: 0 green, red, brown (the default);\n"
    "                 1 cyan, magenta, white; colour 0 is black in both\n"
    "  --width N      a smaller picture N pels wide, as tall as keeps the pels' shape;\n"
    "                 each pel takes the most common colour of the pels it covers\n"
    "  --help         show this help and end\n"
    "  --version      show the version and end\n"
    "\n"
    "IMAGE_FILE - reads standard input, PNG_FILE - writes standard output. A PNG_FILE that\n"
    "exists is replaced only once the new picture is complete.\n"
    "Exit status: 0 done, 1 a file could not be read or written, 2 a wrong command line.\n";

// Takes one string, the version; like the other texts with a %, it is a printf format whose
// arguments must match in number, type and order.
inline constexpr const char* version = "pelpng %s\n";

// Usage errors: the problem, then the usage line and the pointer to --help.
inline constexpr const char* usage_error = "pelpng: %s\n";
inline constexpr const char* try_help = "Try 'pelpng --help' for more information.\n";

// This text and the four after it carry neither the program's name nor a line end, since
// usage_error supplies both around its %s.
inline constexpr const char* unknown_option = "unknown option '%s'";
inline constexpr const char* missing_value = "option '%s' needs a value";
inline constexpr const char* bad_palette = "the palette must be 0 or 1, not '%s'";
// The limits stand here as plain words, as they do in bad_size, so a changed limit has to be
// edited in both texts.
inline constexpr const char* bad_width =
    "the width must be a whole number from 1 to 32767, not '%s'";
// The last %s is the plural ending: an empty string after 1 gives "got 1 name", an "s" after 3
// gives "got 3 names".
inline constexpr const char* operand_count = "expected IMAGE_FILE and PNG_FILE, got %d name%s";

// File errors: the file, then why.
inline constexpr const char* read_error = "pelpng: cannot read %s: %s\n";
inline constexpr const char* write_error = "pelpng: cannot write %s: %s\n";
// %lld needs long long, while PictureSize holds std::int64_t, which is plain long on some
// platforms: cast both sides when printing them.
inline constexpr const char* bad_size =
    "pelpng: %s: the picture is %lld x %lld pels; each side must be 1 to 32767\n";
inline constexpr const char* terminal_output =
    "pelpng: standard output is a terminal; name a PNG_FILE or redirect the output\n";

inline constexpr const char* same_file =
    "pelpng: %s is the image file being read; it is not replaced\n";
inline constexpr const char* no_thread = "pelpng: cannot start a thread: %s\n";
inline constexpr const char* no_memory = "pelpng: out of memory\n";
inline constexpr const char* failure = "pelpng: %s\n";

// Fits where a file's name goes, as in "pelpng: cannot read standard input: ...", so it has no
// line end.
inline constexpr const char* standard_input = "standard input";
inline constexpr const char* standard_output = "standard output";

}  // namespace pel::png_text
