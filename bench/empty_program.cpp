// SPDX-License-Identifier: MIT
// The floor of a process's start-up: a statically linked program that does nothing.
int main() { return 0; }
