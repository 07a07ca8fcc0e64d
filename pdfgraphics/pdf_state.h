// Module state of the PDF graphics writer.
#pragma once

struct PdfWriterState {};

