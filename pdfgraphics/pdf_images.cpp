// Bitmaps: the palette, the image frame, the pixel work file and the image objects.
//
// A bitmap's pixels are converted row by row into the image's own sample layout (1-bit
// grey, or 8-bit red, green and blue) and wait in a work file beside the output until the
// tail writes them hex-coded into the image object. The work file is a registered
// temporary file of the file layer, so it goes away with the conversion however it ends.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "graphics/graphics.h"
#include "pdfgraphics/pdf_resources.h"
#include "pdfgraphics/pdf_state.h"
#include "pdfgraphics/pdfgraphics.h"
#include "runtime/gfx_files.h"
#include "runtime/output_sink.h"
#include "runtime/runtime.h"
#include "shell/krv.h"
#include "shell/shell.h"

namespace {

constexpr int kDefaultResolution = 72;
// Bytes of the work file per line of hex digits (250 digits).
constexpr int kHexChunk = 125;
// The work file is written and read in blocks of about this size (whole hex lines).
constexpr std::size_t kWorkFileBuffer = 256 * 1024;
constexpr std::size_t kHexBlock = kWorkFileBuffer / kHexChunk * kHexChunk;
// The work file is created afresh and later reopened, neither time through a link; both
// opens keep it a registered temporary file.
constexpr int kWorkFileMode = 2;
constexpr int kWorkFileReopenMode = 3;
constexpr int kWorkFilePurpose = 3;

bool is_listed_depth(int bits_per_pixel) {
    return bits_per_pixel == 1 || bits_per_pixel == 4 || bits_per_pixel == 8 ||
           bits_per_pixel == 24;
}

// Bytes one row takes in the image's stream: packed bits for a 1-bit image, three bytes
// per pixel otherwise.
std::int64_t stream_row_bytes(std::uint32_t width, bool one_bit) {
    return one_bit ? (std::int64_t{width} + 7) / 8 : std::int64_t{width} * 3;
}

// True when count rows of row_bytes each exceed limit (without overflowing).
bool rows_exceed(std::uint32_t count, std::int64_t row_bytes, std::int64_t limit) {
    if (row_bytes <= 0)
        return false;
    return std::int64_t{count} > limit / row_bytes;
}

// A bitmap is drawn only when it has pixels and they could have come from its record:
// a record too short for what it declares is malformed.
bool bitmap_is_drawable(const ReaderBitmap& bitmap) {
    if (bitmap.width == 0 || bitmap.height == 0 || bitmap.width > INT32_MAX ||
        bitmap.height > INT32_MAX)
        return false;
    if (is_listed_depth(bitmap.bits_per_pixel) && !bitmap.rows_valid)
        return false;
    const std::int64_t pixel_limit = body_bytes_left() * kMaxPixelBytesPerRecordByte;
    if (rows_exceed(bitmap.height, bitmap.bytes_per_row, pixel_limit))
        return false;
    const std::int64_t image_limit = pixel_limit * kMaxImageBytesPerPixelByte;
    return !rows_exceed(bitmap.height, stream_row_bytes(bitmap.width, bitmap.bits_per_pixel == 1),
                        image_limit);
}

// One decoded row in the image's sample layout, appended to samples.
void convert_pixel_row(std::vector<std::uint8_t>& samples, const std::vector<std::uint8_t>& row,
                       const ReaderBitmap& bitmap, const PdfWriterState& state) {
    const std::size_t width = bitmap.width;
    samples.clear();
    auto put_rgb = [&samples](std::uint32_t colour) {
        samples.push_back(static_cast<std::uint8_t>(colour >> 16));
        samples.push_back(static_cast<std::uint8_t>(colour >> 8));
        samples.push_back(static_cast<std::uint8_t>(colour));
    };
    switch (bitmap.bits_per_pixel) {
    case 1: {
        // Bit value 0 is black in DeviceGray: when the palette's first colour is not
        // black, the bits mean the other way round.
        const bool invert = state.palette[0] != 0;
        for (std::uint8_t byte : row)
            samples.push_back(invert ? static_cast<std::uint8_t>(~byte) : byte);
        break;
    }
    case 4:
        for (std::size_t i = 0; i < width; ++i) {
            const std::uint8_t byte = row[i / 2];
            put_rgb(state.palette[(i % 2 == 0) ? byte >> 4 : byte & 0x0F]);
        }
        break;
    case 8:
        for (std::size_t i = 0; i < width; ++i)
            put_rgb(state.palette[row[i]]);
        break;
    case 24:
        // The file holds blue, green, red.
        for (std::size_t i = 0; i < width; ++i) {
            samples.push_back(row[i * 3 + 2]);
            samples.push_back(row[i * 3 + 1]);
            samples.push_back(row[i * 3]);
        }
        break;
    default:
        // A depth without a sample layout: white rows keep the declared image whole.
        samples.assign(width * 3, 0xFF);
        break;
    }
}

[[noreturn]] void fail_work_file_write(int) {
    fail_conversion(RC_WRITE_ERROR);
}

// Decodes the bitmap's rows into the work file. False when the end of the input cut the
// rows short: a record that claims more than the file holds is malformed, and its image
// would be made of nothing but blank rows.
bool write_pixel_file(const std::string& name, const ReaderBitmap& bitmap,
                      const PdfWriterState& state) {
    const int handle = file_open(name.c_str(), kWorkFileMode, kWorkFilePurpose);
    if (handle < 0)
        fail_conversion(RC_WORK_FILE);
    OutputSink out;
    std::vector<std::uint8_t> row;
    std::vector<std::uint8_t> samples;
    const bool decoded = is_listed_depth(bitmap.bits_per_pixel);
    try {
        out.open_file(handle, fail_work_file_write, kWorkFileBuffer);
        if (decoded)
            row.resize(static_cast<std::size_t>(bitmap.bytes_per_row));
        samples.reserve(
            static_cast<std::size_t>(stream_row_bytes(bitmap.width, bitmap.bits_per_pixel == 1)));
    } catch (const std::bad_alloc&) {
        fail_conversion(RC_NO_MEMORY);
    }
    if (!decoded) {
        // Rows without a sample layout are not decoded, but they must be there.
        skip_record_rest();
    }
    bool complete = !stream_input_ended();
    for (std::uint32_t y = 0; complete && y < bitmap.height; ++y) {
        if (decoded) {
            // A record that ends early leaves the rest of the image blank, never stale.
            std::fill(row.begin(), row.end(), std::uint8_t{0});
            read_rle_row(row.data(), static_cast<int>(row.size()));
            complete = !stream_input_ended();
        }
        convert_pixel_row(samples, row, bitmap, state);
        out.put(samples.data(), samples.size());
    }
    out.close();
    file_close(handle);
    return complete;
}

void write_placement(const PdfResource& image, double w, double h, double x, double y) {
    pdf_write_line("q");
    pdf_write_line("1 1 1 rg");
    pdf_write_real(w);
    pdf_write_text(" 0 0 ", 0);
    pdf_write_real(h);
    pdf_write_text(" ", 0);
    pdf_write_real(x);
    pdf_write_text(" ", 0);
    pdf_write_real(y);
    pdf_write_line(" cm");
    if (image.one_bit)
        pdf_write_line("1.0 g");
    pdf_write_text(image.name.c_str(), 0);
    pdf_write_line(" Do");
    pdf_write_line("Q");
}

void write_labelled_line(const char* label, const std::string& value) {
    pdf_write_text(label, 0);
    pdf_write_line(value.c_str());
}

void write_labelled_int(const char* label, std::int64_t value) {
    pdf_write_text(label, 0);
    pdf_write_int(value);
    pdf_write_line_end();
}

// Copies the work file into the stream as hex lines and returns the bytes it held.
std::int64_t write_hex_stream(const std::string& name) {
    const int handle = file_open(name.c_str(), kWorkFileReopenMode, kWorkFilePurpose);
    if (handle < 0)
        fail_conversion(RC_WORK_FILE);
    static constexpr char kHex[] = "0123456789abcdef";
    std::vector<std::uint8_t> block;
    try {
        block.resize(kHexBlock);
    } catch (const std::bad_alloc&) {
        fail_conversion(RC_NO_MEMORY);
    }
    OutputSink& out = gfx_output_sink();
    std::int64_t total = 0;
    for (bool more = true; more;) {
        // The block is filled whole, so every line but the last holds kHexChunk bytes
        // however the reads come back.
        std::size_t filled = 0;
        while (filled < block.size()) {
            const int got = file_read(handle, block.data() + filled,
                                      static_cast<std::int32_t>(block.size() - filled));
            if (got < 0)
                fail_conversion(RC_WORK_FILE);
            if (got == 0) {
                more = false;
                break;
            }
            filled += static_cast<std::size_t>(got);
        }
        for (std::size_t at = 0; at < filled; at += kHexChunk) {
            const std::size_t n = std::min<std::size_t>(kHexChunk, filled - at);
            char line[2 * kHexChunk + 2];
            char* p = line;
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint8_t byte = block[at + i];
                *p++ = kHex[byte >> 4];
                *p++ = kHex[byte & 0xF];
            }
            *p++ = '\r';
            *p++ = '\n';
            out.put(line, static_cast<std::size_t>(p - line));
        }
        total += static_cast<std::int64_t>(filled);
    }
    pdf_write_line(">");
    file_close(handle);
    return total;
}

} // namespace

double pdf_image_extent(std::uint32_t pixels, int resolution) {
    const double dots = resolution > 0 ? resolution : kDefaultResolution;
    return static_cast<double>(pixels) * 72.0 / dots;
}

int pdf_colour_table(void*) {
    PdfWriterState& state = pdf_state();
    const int count = usable_table_count();
    for (int i = 0; i < count; ++i)
        state.palette[static_cast<std::size_t>(i)] = reader_state().colour_table[i] & 0xFFFFFFu;
    return 0;
}

int pdf_image_frame(void*) {
    pdf_require_head();
    PdfWriterState& state = pdf_state();
    PdfPoint ignored;
    PdfPoint first;
    PdfPoint second;
    if (!pdf_read_point(ignored) || !pdf_read_point(ignored) || !pdf_read_point(first) ||
        !pdf_read_point(second))
        return 0;
    state.image_frame_first = first;
    state.image_frame_second = second;
    state.image_frame_pending = 1;
    return 0;
}

int pdf_bitmap(void*) {
    pdf_require_head();
    PdfWriterState& state = pdf_state();
    const ReaderBitmap& bitmap = reader_bitmap();
    if (!bitmap_is_drawable(bitmap)) {
        // The frame belonged to this bitmap.
        state.image_frame_pending = 0;
        return 0;
    }

    std::string work_file;
    make_temp_file_name(gfx_output_name(), work_file);
    if (!write_pixel_file(work_file, bitmap, state)) {
        file_delete(work_file.c_str());
        state.image_frame_pending = 0;
        return 0;
    }

    PdfResource image;
    image.kind = pdf_resource_image;
    image.width = static_cast<int>(bitmap.width);
    image.height = static_cast<int>(bitmap.height);
    image.one_bit = bitmap.bits_per_pixel == 1 ? 1 : 0;
    image.object_number = pdf_take_numbers(state.next_object_number, 2);
    image.name = "/TWGbit" + std::to_string(pdf_take_numbers(state.next_image_number, 1));
    image.file_name = work_file;
    state.resources.push_back(image);

    pdf_end_pending_path(state);
    const PdfResource& placed = state.resources.back();
    if (state.image_frame_pending) {
        // The frame's corners may come in any order (or turned by a rotation): the smaller
        // x and y make the corner, as for a rectangle, so the image lands inside its frame.
        const PdfPoint& a = state.image_frame_first;
        const PdfPoint& b = state.image_frame_second;
        write_placement(placed, std::fabs(b.x - a.x), std::fabs(a.y - b.y), std::min(a.x, b.x),
                        std::min(a.y, b.y));
    } else {
        write_placement(placed, pdf_image_extent(bitmap.width, bitmap.x_resolution),
                        pdf_image_extent(bitmap.height, bitmap.y_resolution), 0.0, 0.0);
    }
    state.image_frame_pending = 0;
    state.images_used = 1;
    return 0;
}

void pdf_write_image_object(PdfWriterState& state, PdfResource& resource) {
    std::int64_t placeholder = 0;
    if (state.fragment) {
        pdf_write_line("%Object Type: Image");
        write_labelled_line("%Object Name: ", resource.name);
        pdf_write_text("%Stream Length: ", 0);
        placeholder = pdf_output_position();
        pdf_write_line("0000000000");
    } else {
        pdf_begin_object(state, resource.object_number);
    }
    pdf_write_line("<<");
    pdf_write_line("/Type /XObject");
    pdf_write_line("/Subtype /Image");
    write_labelled_line("/Name ", resource.name);
    write_labelled_int("/Width ", resource.width);
    write_labelled_int("/Height ", resource.height);
    if (resource.one_bit) {
        pdf_write_line("/BitsPerComponent 1");
        pdf_write_line("/ColorSpace /DeviceGray");
    } else {
        pdf_write_line("/BitsPerComponent 8");
        pdf_write_line("/ColorSpace /DeviceRGB");
    }
    pdf_write_line("/Interpolate true");
    pdf_write_line("/Filter /ASCIIHexDecode");
    pdf_write_text("/Length ", 0);
    pdf_write_int(std::int64_t{resource.object_number} + 1);
    pdf_write_line(" 0 R");
    pdf_write_line(">>");
    pdf_write_line("stream");

    const std::int64_t data_start = pdf_output_position();
    const std::int64_t pixels = write_hex_stream(resource.file_name);
    // The work file must hold exactly the image that was declared.
    const std::int64_t expected =
        std::int64_t{resource.height} *
        stream_row_bytes(static_cast<std::uint32_t>(resource.width), resource.one_bit != 0);
    if (pixels != expected)
        fail_conversion(RC_WORK_FILE);
    const std::int64_t data_end = pdf_output_position();
    pdf_write_line("endstream");
    pdf_write_line("endobj");

    if (state.fragment) {
        pdf_write_text("%Object ", 0);
        pdf_write_int(std::int64_t{resource.object_number} + 1);
        pdf_write_line_end();
        const std::int64_t end = pdf_output_position();
        seek_file(gfx_output_handle(), placeholder);
        pdf_write_padded_int(data_end - data_start, 10);
        seek_file(gfx_output_handle(), end);
    } else {
        pdf_begin_object(state, resource.object_number + 1);
    }
    pdf_write_int(data_end - data_start);
    pdf_write_line_end();
    pdf_write_line("endobj");
}
