// The PDF graphics writer: the PDF-graphics filter main and its record callbacks.
#pragma once
