// The build profile of KVN107T16.so, the PostScript filter of the 16-bit hosting model.
#include "host16/host16.h"
#include "postscript/postscript.h"

extern const BuildProfile kBuildProfile = {
    "KVN107T",
    ps_filter_main,
    100,
    600,
    kKvn107tResources,
    kKvn107tResourceCount,
    &kHostingModel16,
    "KVN107T PostScript export filter. Copyright (c) Korvan conversion suite.",
};
