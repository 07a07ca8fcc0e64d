// PDF object offsets and the cross-reference table.
#include "runtime/pdf_objects.h"

#include <cstddef>

#include "runtime/number_text.h"

// Records the sink position at which each numbered object begins, filling gaps with zeros, and
// later writes those offsets as the cross-reference table, so objects must be recorded before
// write_xref.
void PdfObjectTable::set_offset(int number, std::int64_t offset) {
    if (number < 0)
        return;
    const auto index = static_cast<std::size_t>(number);
    if (index >= offsets_.size())
        offsets_.resize(index + 1, 0);
    offsets_[index] = offset;
}

std::int64_t PdfObjectTable::offset(int number) const {
    // A negative number becomes a huge index here, but the sign test below keeps it from being
    // used.
    const auto index = static_cast<std::size_t>(number);
    return number >= 0 && index < offsets_.size() ? offsets_[index] : 0;
}

void PdfObjectTable::begin_object(OutputSink& out, int number) {
    // Taken before anything is put, so the offset points at the object's number.
    set_offset(number, out.position());
    char text[kNumberTextMax];
    out.put(text, format_int_text(number, text));
    out.put(std::string_view(" 0 obj"));
    out.put(line_end_);
}

std::int64_t PdfObjectTable::write_xref(OutputSink& out, int count) const {
    const std::int64_t start = out.position();
    char text[kNumberTextMax];
    out.put(std::string_view("xref"));
    out.put(line_end_);
    out.put(std::string_view("0 "));
    out.put(text, format_int_text(count, text));
    out.put(line_end_);
    out.put(std::string_view("0000000000 65535 f"));
    out.put(line_end_);
    for (int number = 1; number < count; ++number) {
        // Padding gives entries equal width: 1234 becomes 0000001234, and with CR LF an entry
        // takes 20 bytes.
        out.put(text, format_padded_int_text(offset(number), 10, text));
        out.put(std::string_view(" 00000 n"));
        out.put(line_end_);
    }
    return start;
}
