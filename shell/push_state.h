// Module state of the push session and the helper delegation.
#pragma once

struct PushState {};

