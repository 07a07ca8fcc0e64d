// Module state of the record stream and its reread buffer.
#pragma once

struct RecordStreamState {};
