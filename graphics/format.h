// the intermediate graphics file format: record codes, framing, fields
#pragma once
