// Fuzz target: the whole PDF-graphics filter over arbitrary drawing records after a valid
// signature and picture header. Every conversion must end with a code; a file written with
// code 0 must be whole, and the content of a picture without text or images must keep the
// graphics-object rules (no operator inside a path object, no path left open).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "graphics/format.h"
#include "shell/data_segment.h"
#include "shell/shell.h"
#include "tests/support/pdf_tools.h"

namespace {

// The records the structured mode picks from: the writer's own (paths, colours, images,
// fonts and text), those the converters turn into them, the end code and a code nobody
// defines.
constexpr unsigned kCodes[] = {
    gr_pen,
    gr_brush,
    gr_move_to,
    gr_line_to,
    gr_rectangle,
    gr_polyline,
    gr_polygon,
    gr_bezier,
    gr_bezier_chain,
    gr_elliptic_arc,
    gr_elliptic_pie,
    gr_elliptic_arc_alt,
    gr_ellipse,
    gr_begin_closed_path,
    gr_end_closed_path,
    gr_start_compound_polygon,
    gr_end_compound_polygon,
    gr_rounded_rectangle,
    gr_rotation,
    gr_background_colour,
    gr_conic_arc,
    gr_picture_header,
    gr_colour_table,
    gr_image_frame,
    gr_bitmap,
    gr_font,
    gr_text_angle,
    gr_text_style,
    gr_text,
    0xFFFF,
    70,
    gr_text_block,
    gr_embedded_picture,
};

void put_u16(std::string& out, unsigned v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}

void put_f64(std::string& out, double v) {
    char bytes[8];
    std::memcpy(bytes, &v, 8);
    out.append(bytes, 8);
}

// The picture: the first byte chooses the header (16-bit or real points) and the form;
// then each record is a code selector, a body length (0 to 127) and the body bytes.
std::string make_picture(const std::uint8_t* data, std::size_t size, bool* fragment) {
    std::string file("\x1f\x00\x12TWG Graphics File\x00", 21);
    const unsigned mode = size > 0 ? data[0] : 0;
    *fragment = (mode & 2) != 0;
    std::string header;
    put_u16(header, 0);
    if (mode & 1) {
        put_u16(header, 1);
        put_f64(header, 72.0);
        for (double v : {0.0, 0.0, 200.0, 200.0})
            put_f64(header, v);
    } else {
        for (unsigned v : {72u, 0u, 0u, 200u, 200u})
            put_u16(header, v);
    }
    put_u16(file, gr_picture_header);
    file += static_cast<char>(header.size());
    file += header;
    std::size_t i = 1;
    while (i + 2 <= size) {
        const unsigned selector = data[i++];
        const unsigned code = selector < std::size(kCodes) ? kCodes[selector] : selector;
        put_u16(file, code);
        if (code == 0xFFFF)
            continue;
        const std::size_t length = data[i++] & 0x7F;
        file += static_cast<char>(length);
        for (std::size_t k = 0; k < length && i < size; ++k)
            file += static_cast<char>(data[i++]);
    }
    file += "\xff\xff";
    return file;
}

// The working directory of the run, removed at the end.
struct WorkDir {
    std::string path;
    WorkDir() {
        // Memory-backed when the system has it: thousands of small files per second.
        char in_memory[] = "/dev/shm/krvpdffuzz.XXXXXX";
        char on_disk[] = "/tmp/krvpdffuzz.XXXXXX";
        const char* made = mkdtemp(in_memory);
        if (made == nullptr)
            made = mkdtemp(on_disk);
        if (made == nullptr)
            std::abort();
        path = made;
    }
    ~WorkDir() {
        unlink((path + "/in.twg").c_str());
        unlink((path + "/out.pdf").c_str());
        rmdir(path.c_str());
    }
};
WorkDir g_work;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    bool fragment = false;
    const std::string input = g_work.path + "/in.twg";
    const std::string output = g_work.path + "/out.pdf";
    {
        std::ofstream file(input, std::ios::binary | std::ios::trunc);
        file << make_picture(data, size, &fragment);
    }
    const char* options[] = {"/DT", nullptr};
    int code;
    {
        DataSegment fresh;
        DsScope scope(fresh);
        code = build_filter_arguments(input.c_str(), output.c_str(), fragment ? "1" : "0", options,
                                      nullptr, nullptr, nullptr, nullptr);
        if (code == 0)
            code = run_filter_main();
        finish_conversion();
    }
    if (code == 0) {
        std::ifstream file(output, std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        const std::string pdf = bytes.str();
        std::string content;
        if (fragment) {
            // The ten digits after "%Length: " count the content up to the resource list.
            const std::string label = "%Length: ";
            const std::size_t at = pdf.find(label);
            if (at == std::string::npos || pdf.size() < at + label.size() + 12)
                std::abort();
            const std::size_t start = at + label.size() + 12;
            const std::size_t length = std::stoul(pdf.substr(at + label.size(), 10));
            if (pdf.compare(start + length, 19, "%Resource Objects: ") != 0)
                std::abort();
            content = pdf.substr(start, length);
        } else {
            if (pdf.size() < 7 || pdf.compare(pdf.size() - 7, 7, "%%EOF\r\n") != 0)
                std::abort();
            content = pdftools::content_stream(pdf);
        }
        // Text and images inside a closed path or a compound polygon land inside its path
        // object by design, so the order is checked for pictures without them.
        const bool text_or_image = content.find("BT\r\n") != std::string::npos ||
                                   content.find(" Do\r\n") != std::string::npos;
        testing::AssertionResult order = text_or_image
                                             ? testing::AssertionSuccess()
                                             : pdftools::content_operators_in_order(content);
        if (!order) {
            std::fprintf(stderr, "%s\n", order.message());
            std::abort();
        }
    }
    unlink(output.c_str());
    return 0;
}
