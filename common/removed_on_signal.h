// SPDX-License-Identifier: MIT
// A file that must not outlive a program that a signal ends: a temporary file written in
// place of the real one until it is complete. The terminal guard's handlers remove it on
// their way out.
#pragma once

namespace pel {

// Names the file to remove if a signal ends the program (a copy of path is kept; false,
// naming nothing, when the path is too long to keep). One file at a time: a later call
// names another.
bool remove_on_signal(const char* path);

// The named file is in place or removed: a signal leaves it alone from now on.
void keep_on_signal();

// Removes the named file, if any. Async-signal-safe: the signal handlers call it.
void remove_named_file_on_signal();

}  // namespace pel
