// SPDX-License-Identifier: MIT
// Every text pelgrind prints, exactly as its users have always seen it.
#pragma once

namespace pel::text {

// Main passes argc itself, which counts the program name, so a run with no arguments reports 1.
inline constexpr const char* argument_count = "INVALID ARGUMENT COUNT of %d . . . . . .\n";
// Filled with the argument as typed, argv[3] or argv[4], so text that is no number at all is shown
// unchanged.
inline constexpr const char* argument_value = "INVALID ARGUMENT VALUE of %s . . . . . .\n";
// Written with fputs, not printf: a percent sign here would print as it stands, and each entry
// must bring its own line end.
inline constexpr const char* usage[] = {
    "Use :\n",
    "pelgrind X_real Y_imag  Xdots  Ydots  Range    Out_file\n\n",
    "  e.g.  -2.000  -1.250   320   200    2.500   mandata.tmp\n",
    "        -1.500  -0.500   320   200    0.500   mandata.tmp\n",
    "        -1.250  -0.200   320   200    0.100   mandata.tmp\n",
    "        -1.250  -0.180   320   200    0.030   mandata.tmp\n",
    "        -1.235  -0.171   320   200    0.006   mandata.tmp\n",
    "        -1.233  -0.169   320   200    0.001   mandata.tmp\n",
    "        -1.233  -0.169   320   200    0.0001  mandata.tmp\n",
    "        -1.233  -0.169   320   200    0.00001 mandata.tmp\n",
};
// Serves both the count file and the image file. fail_open hands it to printf with the name alone,
// so it must keep exactly one %s.
inline constexpr const char* open_output_error = "Open ERROR on output file  : %s \n";
inline constexpr const char* open_input_error = "Open ERROR on input file  : %s \n";
// Also reported when the finished image cannot be put in place under its final name.
inline constexpr const char* write_error = "Write ERROR on output file  : %s \n";

inline constexpr const char* line_complete = "Processing for line %d is complete\n";

inline constexpr const char* prompt[] = {
    "If you wish the statistical summary to be printed rather than\n",
    "just displayed on the CRT, then : \n",
    "            Turn on the printer,\n",
    "            Then push <ctrl> <PrtSc>\n",
    "            Finally, push <return> to continue :\n",
    "Otherwise just push <return> to continue :\n",
};
inline constexpr const char* summary_title =
    "\n\n\n************ Mnadelbrot Set Computation system ************\n";
inline constexpr const char* summary_heading = "\nInput parameters were as follows :\n\n";
inline constexpr const char* summary_real = "     Beginning Coordinate (real) :  %f\n";
inline constexpr const char* summary_imag = "     Beginning Coordinate (imag) :  %f\n";
inline constexpr const char* summary_xdots = "     Size (X) of screen          :  %d\n";
inline constexpr const char* summary_ydots = "     Size (Y) of screen          :  %d\n";
// %e keeps small values readable: 0.00000012 shows as 1.200000e-07, where %f would show 0.000000.
inline constexpr const char* summary_range = "     Range                       :  %e\n";
inline constexpr const char* summary_column_step = "     Increment between pels in X :  %e\n";
inline constexpr const char* summary_line_step = "     Increment between pels in Y :  %e\n";
inline constexpr const char* summary_cap = "     Itterations per pel         :  %d\n";
inline constexpr const char* summary_out_file = "     Output file name            :  %s\n";
// Takes a double, so a full 320 by 200 picture shows as 64000.000000.
inline constexpr const char* summary_total = "Total Count was actually %f pels.\n";
inline constexpr const char* summary_expected = "Total expected pels was %f \n";

inline constexpr const char* band_heading = "Band boundries are : \n";
// No line end, so successive values share a line. The width is a minimum: 12 is padded to four
// places, 12345 is printed whole.
inline constexpr const char* band_value = "   %4.0f";

// Three messages below spell this name out, so a change here must be made in them too.
inline constexpr const char* count_file_name = "mandtemp.dat";

// On standard error, when console output went missing.
inline constexpr const char* output_error_reason = "pelgrind: write error on standard output: %s\n";
inline constexpr const char* output_error = "pelgrind: write error on standard output\n";
inline constexpr const char* waiting_for_count_file =
    "pelgrind: waiting for another run in this folder to finish with mandtemp.dat\n";
// Main prints this only when no read error was recorded; a read error takes precedence and gets
// the message below.
inline constexpr const char* count_file_cut_short =
    "pelgrind: mandtemp.dat holds fewer counts than the scan wrote; it was changed during the "
    "run\n";
// The %s takes the strerror text of the errno that banding kept from the failed read.
inline constexpr const char* count_file_read_error = "pelgrind: read error on mandtemp.dat: %s\n";

}  // namespace pel::text
