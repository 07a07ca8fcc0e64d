// The file pass: the whole PDF 1.0 file, written once the engine has laid out every page.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pdfdocument/pdfdocument.h"
#include "postscript/doc_filter.h"
#include "postscript/std_font_widths.h"
#include "runtime/runtime.h"

namespace {

// A content stream reaches the output in runs of this many bytes.
constexpr std::int32_t kCopyRun = 4096;

// Fixes every object number before anything is written, so an object can refer to one that comes
// later. Numbers 1 to 3 are the catalog, outlines and page root; pages, contents, procedure sets
// and fonts follow. With 2 pages, 1 set and 3 faces, the pages are 4 and 5, contents 6 and 7, the
// set 8, fonts 9 to 11, and count() is 12.
struct Numbering {
    int pages = 0;    // N
    int procsets = 0; // P
    int faces = 0;    // F
    int page(int i) const { return 4 + i; }
    int content(int i) const { return pages + 4 + i; }
    int procset(int j) const { return 2 * pages + 4 + j; }
    int font(int k) const { return 2 * pages + procsets + 4 + k; }
    int count() const { return 2 * pages + procsets + faces + 4; } // entry 0 included
};

// A snapshot of the list sizes: adding a page, set or face after this call would make the numbers
// already computed wrong.
Numbering numbering(const PdfDocState& state) {
    return {static_cast<int>(state.pages.size()), static_cast<int>(state.procsets.size()),
            static_cast<int>(state.tables.faces.size())};
}

// Objects are begun through state.objects, the same table that writes the cross-reference section
// at the end; one written around it would be missing there.
void begin_object(PdfDocState& state, int number) {
    state.objects.begin_object(document_output_sink(), number);
}

// The references are literals because objects 2 and 3 keep their numbers whatever the document
// holds.
void write_catalog(PdfDocState& state) {
    OutputSink& out = document_output_sink();
    begin_object(state, 1);
    for (std::string_view line : {"<<", "/Type /Catalog", "/Pages 3 0 R", "/Outlines 2 0 R", ">>"})
        pdfdoc_put_line(out, line);
    pdfdoc_end_object(out);
}

// The catalog refers to this object, so it is written even though it has no entries.
void write_outlines(PdfDocState& state) {
    OutputSink& out = document_output_sink();
    begin_object(state, 2);
    for (std::string_view line : {"<<", "/Type /Outlines", "/Count 0", ">>"})
        pdfdoc_put_line(out, line);
    pdfdoc_end_object(out);
}

// The page tree is flat: each page is a direct kid of object 3, which is why write_page can name
// its parent as a literal. The order of /Kids is the reading order of the pages.
void write_pages_root(PdfDocState& state, const Numbering& n) {
    OutputSink& out = document_output_sink();
    begin_object(state, 3);
    pdfdoc_put_line(out, "<<");
    pdfdoc_put_line(out, "/Type /Pages");
    pdfdoc_put_token(out, "/Count ");
    pdfdoc_put_int(out, n.pages);
    pdfdoc_put_crlf(out);
    pdfdoc_put_token(out, "/Kids ");
    pdfdoc_begin_array(out);
    pdfdoc_put_space(out);
    for (int i = 0; i < n.pages; ++i) {
        pdfdoc_put_reference(out, n.page(i));
        pdfdoc_put_space(out);
    }
    pdfdoc_end_array(out);
    pdfdoc_put_crlf(out);
    pdfdoc_put_line(out, ">>");
    pdfdoc_end_object(out);
}

// The record's sizes are already in points, as pdfdoc_begin_page divided the twips by 20: a
// default page 12240 wide is 612 here.
void write_page(PdfDocState& state, const Numbering& n, int i) {
    OutputSink& out = document_output_sink();
    const PdfDocPageRecord& page = state.pages[static_cast<std::size_t>(i)];
    begin_object(state, n.page(i));
    pdfdoc_put_line(out, "<<");
    pdfdoc_put_line(out, "/Type /Page");
    pdfdoc_put_line(out, "/Parent 3 0 R");
    pdfdoc_put_line(out, "/Resources <<");
    pdfdoc_put_line(out, "/Font <<");
    // page.faces holds zero-based face indexes, while the printed name is one higher.
    // sync_text_state adds the same one before Tf; if the two differed, the page's text would
    // select a font its resources lack.
    for (int face : page.faces) {
        pdfdoc_put_font_name(out, face + 1);
        pdfdoc_put_space(out);
        pdfdoc_put_reference(out, n.font(face));
        pdfdoc_put_crlf(out);
    }
    pdfdoc_put_line(out, ">>");
    // Zero means that no set matches, and the entry is then left out instead of pointing at object
    // 0.
    if (const int procset = pdfdoc_procset_of_page(page)) {
        pdfdoc_put_token(out, "/ProcSet ");
        pdfdoc_put_reference(out, procset);
        pdfdoc_put_crlf(out);
    }
    pdfdoc_put_line(out, ">>");
    pdfdoc_put_token(out, "/MediaBox ");
    pdfdoc_begin_array(out);
    // A PDF rectangle is two corners, lower left and then upper right, so the order of these four
    // matters.
    for (std::int32_t value : {page.origin_x, page.origin_y, page.width, page.height}) {
        pdfdoc_put_space(out);
        pdfdoc_put_int(out, value);
    }
    pdfdoc_put_space(out);
    pdfdoc_end_array(out);
    pdfdoc_put_crlf(out);
    pdfdoc_put_token(out, "/Contents ");
    pdfdoc_put_reference(out, n.content(i));
    pdfdoc_put_crlf(out);
    pdfdoc_put_line(out, ">>");
    pdfdoc_end_object(out);
}

// The length stands in the dictionary ahead of the data, so the size is taken from the stored
// stream before any byte is copied.
void write_content_stream(PdfDocState& state, const Numbering& n, int i) {
    OutputSink& out = document_output_sink();
    const int stream = state.pages[static_cast<std::size_t>(i)].content_stream;
    // A page without a stream gets length 0; the copy loop then never runs and the object is a
    // valid empty stream.
    const std::int32_t length = stream == -1 ? 0 : vstream_size_total(stream);
    begin_object(state, n.content(i));
    pdfdoc_begin_dict(out);
    pdfdoc_put_token(out, "/Length ");
    pdfdoc_put_int(out, length);
    pdfdoc_end_dict(out);
    pdfdoc_put_crlf(out);
    pdfdoc_put_line(out, "stream");
    // The bytes as they are; every content line already ends with CR LF.
    std::uint8_t run[kCopyRun];
    // Copies in bounded pieces: 10000 bytes go out as 4096, 4096 and 1808.
    for (std::int32_t left = length; left > 0;) {
        const std::int32_t want = left < kCopyRun ? left : kCopyRun;
        const std::int32_t got = vstream_read_bytes(stream, run, want);
        if (got != want) {
            // The stream would not give back what it holds: the length above would lie.
            abort_with_error(RC_WORK_FILE);
        }
        out.put(run, static_cast<std::size_t>(got));
        left -= got;
    }
    pdfdoc_put_line(out, "endstream");
    pdfdoc_end_object(out);
}

// One object serves all pages with the same flags, since pdfdoc_end_page lists a combination only
// once. /PDF is always present; a page that showed text adds /Text.
void write_procset(PdfDocState& state, const Numbering& n, int j) {
    OutputSink& out = document_output_sink();
    const unsigned flags = state.procsets[static_cast<std::size_t>(j)];
    begin_object(state, n.procset(j));
    pdfdoc_begin_array(out);
    pdfdoc_put_token(out, " /PDF ");
    if (flags & kPdfDocProcSetText)
        pdfdoc_put_token(out, "/Text ");
    if (flags & kPdfDocProcSetImageB)
        pdfdoc_put_token(out, "/ImageB ");
    if (flags & kPdfDocProcSetImageC)
        pdfdoc_put_token(out, "/ImageC ");
    if (flags & kPdfDocProcSetImageI)
        pdfdoc_put_token(out, "/ImageI ");
    pdfdoc_end_array(out);
    pdfdoc_put_crlf(out);
    pdfdoc_end_object(out);
}

// There is one object per face, not per size, because the size is given with Tf in the content.
// The standard Type 1 fonts are known to PDF readers by name, so no widths or font data are
// written.
void write_font(PdfDocState& state, const Numbering& n, int k) {
    OutputSink& out = document_output_sink();
    const StdFace& face = state.tables.faces[static_cast<std::size_t>(k)];
    begin_object(state, n.font(k));
    pdfdoc_put_line(out, "<<");
    pdfdoc_put_line(out, "/Type /Font");
    pdfdoc_put_line(out, "/Subtype /Type1");
    pdfdoc_put_token(out, "/Name ");
    // Must be the name used in the page resources and content streams, hence the same k + 1.
    pdfdoc_put_font_name(out, k + 1);
    pdfdoc_put_crlf(out);
    pdfdoc_put_token(out, "/BaseFont /");
    pdfdoc_put_token(out, pdfdoc_base_font_name(face.family, face.style));
    pdfdoc_put_crlf(out);
    // Symbol and ZapfDingbats have their own encodings: a Latin one would name glyphs
    // they do not have, and nothing of their text would show.
    if (face.family != std_family_symbol && face.family != std_family_zapf_dingbats)
        pdfdoc_put_line(out, "/Encoding /WinAnsiEncoding");
    pdfdoc_put_line(out, ">>");
    pdfdoc_end_object(out);
}

// /Size counts entry 0 as well, so it is one more than the highest object number. The number after
// startxref is the byte position where the cross-reference section begins.
void write_trailer(const Numbering& n, std::int64_t xref_position) {
    OutputSink& out = document_output_sink();
    pdfdoc_put_line(out, "trailer");
    pdfdoc_put_line(out, "<<");
    pdfdoc_put_token(out, "/Size ");
    pdfdoc_put_int(out, n.count());
    pdfdoc_put_crlf(out);
    pdfdoc_put_line(out, "/Root 1 0 R");
    pdfdoc_put_line(out, ">>");
    pdfdoc_put_line(out, "startxref");
    pdfdoc_put_int(out, xref_position);
    pdfdoc_put_crlf(out);
}

} // namespace

// The range test relies on Times being the lowest family value and ZapfDingbats the highest; a
// family added outside these ends would come out as Courier.
std::string_view pdfdoc_base_font_name(int family, int style) {
    // The standard fonts' own names; a family the table does not know prints as Courier.
    if (family < std_family_times || family > std_family_zapf_dingbats)
        family = std_family_courier;
    return std_font_base_name(std_font_of(family, style));
}

// Gives an object number, not an index. The sum repeats Numbering::procset and must change with
// it. Real results start at 4 or above, so 0 is free to mean "none"; that is the answer for flags
// pdfdoc_end_page never listed.
int pdfdoc_procset_of_page(const PdfDocPageRecord& page) {
    const PdfDocState& state = pdfdoc_state();
    for (std::size_t j = 0; j < state.procsets.size(); ++j) {
        if (state.procsets[j] == page.procset)
            return 2 * static_cast<int>(state.pages.size()) + 4 + static_cast<int>(j);
    }
    return 0;
}

int pdfdoc_write_file() {
    PdfDocState& state = pdfdoc_state();
    // Closing first brings operators still held in the sink's buffer into the page's stream; the
    // lengths measured later would otherwise miss them.
    pdfdoc_close_content();
    const Numbering n = numbering(state);
    // Positions recorded for an earlier file must not reach this one's cross-reference table.
    state.objects.clear();
    pdfdoc_put_line(document_output_sink(), "%PDF-1.0");
    write_catalog(state);
    write_outlines(state);
    write_pages_root(state, n);
    // From here to the fonts, the loops follow the ranges of Numbering, so objects are written in
    // rising number order.
    for (int i = 0; i < n.pages; ++i)
        write_page(state, n, i);
    for (int i = 0; i < n.pages; ++i)
        write_content_stream(state, n, i);
    for (int j = 0; j < n.procsets; ++j)
        write_procset(state, n, j);
    for (int k = 0; k < n.faces; ++k)
        write_font(state, n, k);
    // Comes after the last object, when all positions are known, and returns its own position for
    // the trailer.
    const std::int64_t xref_position = state.objects.write_xref(document_output_sink(), n.count());
    write_trailer(n, xref_position);
    pdfdoc_put_line(document_output_sink(), "%%EOF");
    return 0;
}
