// The PostScript filter's test programs run its filter main in process, with its limits.
#include "postscript/postscript.h"
#include "shell/shell.h"

extern const BuildProfile kBuildProfile = {
    "KVN107T", ps_filter_main, 100, 600, kKvn107tResources, kKvn107tResourceCount,
};
