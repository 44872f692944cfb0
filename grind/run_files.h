// SPDX-License-Identifier: MIT
// Opening the two files of a run.
#pragma once

#include <string>

#include "replaced_file.h"

namespace pel {

// The count file, open for the scan and locked against other runs in the same folder for
// the whole run.
struct CountFile {
  int fd = -1;    // for writing; a RecordWriter takes it over
  int lock = -1;  // the same open file, left open until the program ends so that the lock
                  // holds through the banding; -1 for a FIFO or a device, which take none
};

// Opens the count file in the current folder, creating it but never through a symbolic
// link planted under its name. While another run holds it, says so on standard error and
// waits (a signal still ends the program); then empties it: an old file of this user's is
// replaced by a new, empty one where nothing but its inode tells them apart, any other is
// truncated. fd is -1 when it cannot be opened, with nothing emptied.
CountFile create_count_file();

// Opens the count file again for reading. -1 when that fails, or when the name no longer
// leads to the file the scan wrote.
int open_count_file_for_reading(const CountFile& counts);

// The image file as it is being written. A regular file (or a new one) is written as a
// temporary file in its folder, which takes Out_file's place only once it is complete, so
// a failed or interrupted run leaves the previous picture as it was; a FIFO, a device and
// another user's file in a sticky folder are written in place.
using ImageFile = ReplacedFile;

// Opens the image file, refusing a name that reaches the count file itself (by any path or
// link), one that cannot be created, and an existing file that may not be written. fd is
// -1 when refused, with nothing changed.
ImageFile create_image_file(const char* name, int count_fd);

// Puts the complete, closed image in place of Out_file, flushed to the disk first and its
// folder after. False (errno tells why) when that fails; the temporary file is then
// removed.
bool install_image_file(ImageFile& image);

// Removes the temporary file of a failed run, leaving Out_file as it was.
void discard_image_file(ImageFile& image);

}  // namespace pel
