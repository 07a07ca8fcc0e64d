// Module state of the push session and the helper delegation.
#pragma once

struct PushState {
    bool virtual_file = false; // the intermediate file is the pushed one (handle 999)
};
