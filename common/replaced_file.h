// SPDX-License-Identifier: MIT
// Writing a file that takes the place of another only once it is complete. A regular file
// (or a new one) is written as a temporary file in its folder, which is renamed over the
// name at the end, so a failed or interrupted run leaves the previous file as it was; a
// FIFO, a device, a standard stream under a name of its own and another user's file in a
// sticky folder (which no rename may replace) are written in place.
#pragma once

#include <sys/stat.h>

#include <functional>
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

// For a working file that every run writes afresh and nothing needs after a power cut: puts
// a new, empty file in place of the regular file under name, this user's own (old is what
// stat says of it), instead of truncating that one, which on a busy disk waits for its
// pages to be written and on ext4 has the new contents written out when the file closes.
// The new file, created beside it, takes old's group and permissions and is handed to
// prepare (which may lock it, and says whether to go on) before it is renamed over name.
// Returns it open for writing, or -1 (errno tells why) with the name as it was and
// nothing left behind. Nothing is flushed to the disk.
int replace_with_empty_file(const char* name, const struct stat& old,
                            const std::function<bool(int)>& prepare);

// Whether one of the descriptors first to last (the standard streams, say) is open on file.
bool open_on_descriptors(const struct stat& file, int first, int last);

}  // namespace pel
