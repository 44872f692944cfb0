// SPDX-License-Identifier: MIT
// The checks both programs make of their standard descriptors: at the start, that none of
// 0, 1 and 2 is closed; at the end of a phase, that every byte of console output arrived.
#pragma once

namespace pel {

// A descriptor 0, 1 or 2 left closed by the caller would be taken by the first file opened,
// and console text would land in it, or key waits read it. Each is opened on /dev/null the
// other way round instead: reading it meets the end of input, writing it fails and is
// reported.
void keep_standard_descriptors();

// A program's texts for console output that went missing, one line on standard error each:
// with_reason has one "%s" for the reason, without_reason stands alone.
struct OutputFailureTexts {
  const char* with_reason;
  const char* without_reason;
};

// Flushes standard output; when any of its output never reached its destination, prints
// one line on standard error and returns true. known_error is the errno of a failed write
// seen earlier, or 0; the flush's own failure gives the reason first.
bool standard_output_failed(const OutputFailureTexts& texts, int known_error = 0);

}  // namespace pel
