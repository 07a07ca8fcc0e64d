// The intermediate document reader. For now it holds nothing but the code-page
// translation it shares with the graphics reader.
#pragma once

#include "document/code_page.h"
