// SPDX-License-Identifier: MIT
// Writing a file that takes the place of another only once it is complete. A regular file
// (or a new one) is written as a temporary file in its folder, which is renamed over the
// name at the end, so a failed or interrupted run leaves the previous file as it was; a
// FIFO, a device, a standard stream under a name of its own and another user's file in a
// sticky folder (which no rename may replace) are written in place.
#pragma once

#include <sys/stat.h>

#include <string>

namespace pel {

struct ReplacedFile {
  int fd = -1;            // for writing
  std::string temporary;  // the file written; empty when writing in place
  std::string target;     // the name it takes: the name given, or the file it links to
  int flush_fd = -1;      // the temporary file again, open until it is flushed to the disk
};

// Opens name for writing as above. A name that reaches `refused` (by any path or link), one
// that cannot be created and an existing file that may not be written are refused: fd is
// -1 (errno tells why), with nothing changed. refused may be null.
ReplacedFile create_replaced_file(const char* name, const struct stat* refused = nullptr);

// Puts the complete file, its writer's fd closed, in place of the name: flushed to the disk
// first, the folder flushed after. False (errno tells why) when either the flush of the
// file or the rename fails; the temporary file is then removed.
bool install_replaced_file(ReplacedFile& file);

// Removes the temporary file of a failed run, leaving the name as it was.
void discard_replaced_file(ReplacedFile& file);

}  // namespace pel
