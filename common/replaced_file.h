// SPDX-License-Identifier: MIT
// Writing a file that takes the place of another only once it is complete. A regular file
// (or a new one) is written as a temporary file in its folder, which is renamed over the
// name at the end, so a failed or interrupted run leaves the previous file as it was; a
// FIFO, a device or a standard stream under a name of its own is written in place.
#pragma once

#include <sys/stat.h>

#include <string>

namespace pel {

struct ReplacedFile {
  int fd = -1;            // for writing
  std::string temporary;  // the file written; empty when writing in place
  std::string target;     // the name it takes: the name given, or the file it links to
};

// Opens name for writing as above. A name that reaches `refused` (by any path or link), one
// that cannot be created and an existing file that may not be written are refused: fd is
// -1 (errno tells why), with nothing changed. refused may be null.
ReplacedFile create_replaced_file(const char* name, const struct stat* refused = nullptr);

// Puts the complete, closed file in place of the name. False (errno tells why) when that
// fails; the temporary file is then removed.
bool install_replaced_file(ReplacedFile& file);

// Removes the temporary file of a failed run, leaving the name as it was.
void discard_replaced_file(ReplacedFile& file);

}  // namespace pel
