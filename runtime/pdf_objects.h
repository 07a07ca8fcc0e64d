// Bookkeeping of a PDF file's objects, shared by the PDF writers: where each object
// begins, indexed by its number, one way to begin an object and one cross-reference
// table written from those offsets.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "runtime/output_sink.h"

class PdfObjectTable {
  public:
    // Every line the table writes ends with line_end (CR LF unless given).
    PdfObjectTable() = default;
    explicit PdfObjectTable(std::string_view line_end) : line_end_(line_end) {}

    // Notes that the object begins at the sink's position and writes its "N 0 obj" line.
    void begin_object(OutputSink& out, int number);
    // Notes where the object begins, for an object whose first line the caller writes.
    void set_offset(int number, std::int64_t offset);
    // Where the object begins; 0 for one that never began.
    std::int64_t offset(int number) const;
    // Writes the cross-reference table of objects 0 to count - 1 ("xref", the subsection
    // line, the free head and one entry per object) and returns where it begins.
    std::int64_t write_xref(OutputSink& out, int count) const;
    void clear() { offsets_.clear(); }

  private:
    std::string_view line_end_ = "\r\n";
    std::vector<std::int64_t> offsets_; // by object number
};
