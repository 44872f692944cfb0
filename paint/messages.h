// SPDX-License-Identifier: MIT
// Every text pelpaint prints, exactly as its users have always seen it.
#pragma once

namespace pel::text {

inline constexpr const char* argument_count = "INVALID ARGUMENT COUNT of %d . . . . . .\n";
inline constexpr const char* usage = "Use :   pelpaint  mandelbrot_image_file_name   \n";
inline constexpr const char* open_input_error = "Open ERROR on input file  : %s \n";
inline constexpr const char* invalid_size = "Invalid image size in file : %s \n";

// On standard error, when console output went missing.
inline constexpr const char* output_error_reason = "pelpaint: write error on standard output: %s\n";
inline constexpr const char* output_error = "pelpaint: write error on standard output\n";

}  // namespace pel::text
