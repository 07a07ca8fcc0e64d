// Module state of the shell's host bindings and argument vector; the file layer and its
// FileRegistry.
#pragma once

struct ShellState {};

struct FileState {};
