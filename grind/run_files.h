// Opening the two files of a run.
#pragma once

namespace pel {

// Creates (truncates) the count file in the current folder without following a symbolic
// link planted under its name. Returns the descriptor, or -1.
int create_count_file();
int open_count_file_for_reading();

// Creates (truncates) the image file, refusing a name that reaches the count file itself
// (by any path or link), which would be emptied before its counts are read. Returns the
// descriptor, or -1 with nothing truncated.
int create_image_file(const char* name, int count_fd);

}  // namespace pel
