// Module state of the shell's host bindings and argument vector; the file layer and its
// FileRegistry.
#pragma once

#include "shell/krv.h"

struct ShellState {
    KrvFn progress = nullptr; // the host's ProgressCallback, or null
    void* context = nullptr;  // the HostContext: first argument of every host callback
};

struct FileState {};
