// the record stream and the reread buffer
#pragma once
