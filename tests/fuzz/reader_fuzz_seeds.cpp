// Writes the seed corpus of the reader's fuzz target into the directory given: small
// version-2 files in both number formats with one record of every code, small version-3
// entity streams, and files cut short.
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/entity_stream_builder.h"
#include "tests/support/graphics_builder.h"

using namespace gfxtest;

namespace {

// Text blocks whose text has attribute runs of every key, several lines, words wider
// than the box, and each alignment.
void add_text_blocks(GraphicsBuilder& f) {
    // Attribute runs stand between pairs of 0x10 bytes. Literals are split after \x10 where the
    // next letter, such as f, b or d, is a hex digit that the escape would swallow. The second
    // text also has a run where sz has no number, and the last has numbers too long for 32 bits.
    const char* texts[] = {
        "plain words that wrap across the box\nsecond line",
        ("a\x10"
         "fnCourier,sz20,at3,cl0000FF,ln150,js1\x10"
         "b c\x10"
         "xx,sz\x10"
         "d\n\ne"),
        "averyveryverylongwordwithoutanyspace and more",
        ("\x10sz99999999999999999,ln-5,at7FFFFFFF,clFFFFFFFFFFF\x10"
         "x\n"),
    };
    // Counts the texts from 0 to 3 and varies several fields at once: align % 4 gives 0, 1, 2, 3
    // and align % 3 gives 0, 1, 2, 0. Adding or reordering texts changes which text meets which
    // setting.
    unsigned align = 0;
    for (const char* text : texts) {
        // The fields are appended in call order, so the chain has to follow the layout of record
        // 32. Only the second text gets 120 instead of 0, and only the fourth has x 10 in its
        // second point, left of the 20 in the first.
        f.record(32, f.body()
                         .u16(0)
                         .u16(align & 1)
                         .counted("")
                         .u16(align)
                         .counted("Times New Roman")
                         .colour(0x123456)
                         .u8(align % 4)
                         .u8(align % 3)
                         .counted(text)
                         .u16(align == 1 ? 120 : 0)
                         .scalar(12)
                         .scalar(14)
                         .scalar(0)
                         .scalar(0)
                         .scalar(0)
                         .point(20, 280)
                         .point(align == 3 ? 10 : 120, 20)
                         .scalar(5)
                         .scalar(0)
                         .scalar(5)
                         .scalar(0));
        ++align;
    }
}

// Embedded pictures: stretched, with a real-number nested header, one inside another, a
// nested box without extent and a broken nested signature.
void add_embedded_pictures(GraphicsBuilder& f) {
    // Pictures are built from the inside out: inner must be ended before its bytes go into nested,
    // and nested before its bytes go into f. The result is a picture two levels deep.
    GraphicsBuilder inner;
    inner.signature().picture_header_short(72, 0, 0, 10, 10);
    inner.record(8, inner.body().point(5, 5)).end_embedded();
    GraphicsBuilder nested(1);
    nested.signature().picture_header_long(1, 144, 10, 10, 110, 60);
    nested.record(8, nested.body().point(20, 20));
    nested.record(60, nested.body().u16(1).point(0, 0).point(5, 5).raw(inner.bytes()));
    // A record after the embedded picture makes the reader carry on with the outer picture once
    // the inner one has ended.
    nested.record(9, nested.body().point(100, 50)).end_embedded();
    f.record(60, f.body().u16(1).point(200, 200).point(300, 250).raw(nested.bytes()));
    GraphicsBuilder flat;
    // Both x values are 5, so the box is 5 - 5 = 0 wide and 10 high. Fitting it to the 50 by 50
    // target by plain division would be 50 / 0.
    flat.signature().picture_header_short(72, 5, 0, 5, 10);
    flat.record(8, flat.body().point(5, 5)).end_embedded();
    f.record(60, f.body().u16(0).point(0, 0).point(50, 50).raw(flat.bytes()));
    // The payload stops after six bytes, so neither a header nor a record follows the signature.
    f.record(60, f.body().u16(0).point(0, 0).point(50, 50).raw({0x1F, 0x00, 0x12, 'T', 'W', 'G'}));
}

// Appends the records between a header and an end that the caller writes. The same calls serve
// both number formats, because the builder's body does the encoding; the header must therefore be
// written first. Some codes come more than once, with other values or in another setting.
void add_every_record(GraphicsBuilder& f) {
    f.record(2, f.body().raw({1, 2, 3, 4, 5, 6}));
    f.record(3, f.body().u16(1).colour(0x102030).scalar(2).scalar(3));
    f.record(4, f.body().u16(1).colour(0x405060).u16(0));
    f.record(5, f.body().u16(1).scalar(1).scalar(2).colour(3));
    f.record(8, f.body().point(10, 10));
    f.record(9, f.body().point(20, 30));
    f.record(12, f.body().point(5, 5));
    // These codes share one layout, a count and then the points. The count must match the points
    // that follow, here 3.
    for (int code : {13, 15, 16}) {
        f.record(code, f.body().u16(3).point(1, 2).point(30, 4).point(5, 60));
    }
    f.record(38, f.body().u16(4).point(0, 0).point(10, 0).point(10, 10).point(0, 10));
    for (int code : {14, 19}) {
        f.record(code, f.body().point(10, 10).point(40, 30));
    }
    // Four points each, with no count in front, unlike the point lists above.
    for (int code : {17, 18, 28, 35, 43}) {
        f.record(code, f.body().point(50, 50).point(20, 10).point(70, 50).point(50, 60));
    }
    f.record(44, f.body().point(10, 10).point(90, 60).point(5, 5));
    // Conic arcs of each kind: a circle, a hyperbola from branch to branch, a turned
    // parabola, and a parabola spanning the whole coordinate range.
    f.record(45, f.body().point(1, 0).point(1, 0).point(0, -100).point(10, 0).point(0, 10));
    // The points hold the coefficients of x² and xy, y² and x, y and the constant, then start and
    // end. Here that is x² - y² - 1 = 0, and both (1, 0) and (-1, 0) satisfy it, one on each
    // branch.
    f.record(45, f.body().point(1, 0).point(-1, 0).point(0, -1).point(1, 0).point(-1, 0));
    f.record(45, f.body().point(1, 2).point(1, 10).point(-10, 0).point(0, 0).point(-10, 0));
    // The x values are the limits of a signed 16-bit number. Their squares reach 1073741824, so
    // arithmetic on them needs far more than 16 bits.
    f.record(45, f.body().point(1, 0).point(0, 0).point(-1, 0).point(-32768, 1).point(32767, 1));
    // Four pixels of 8 bits take four bytes a row, and the height of 2 calls for two rows. The
    // first row is one run of equal bytes, the second has no repeats, so both cases of the
    // run-length coding occur.
    f.record(
        20,
        f.body().u32(4).u32(2).u16(72).u16(72).u16(8).rle_row({1, 1, 1, 1}).rle_row({1, 2, 3, 4}));
    // Nine pixels of one bit need two bytes; the last seven bits of the second are padding.
    f.record(36, f.body().u32(9).u32(1).u16(72).u16(72).u16(1).rle_row({0xF0, 0x80}));
    f.record(22, f.body().angle(4500));
    // text is followed by an explicit zero byte that ends the string, whereas records 32 and 48
    // use counted strings.
    f.record(23, f.body().scalar(12).text("Helvetica").u8(0));
    f.record(52, f.body().u16(3));
    f.record(59, f.body().u16(850));
    // The byte 0x85 lies outside ASCII, so its character depends on the code page, unlike the
    // letters before it.
    f.record(24, f.body().point(10, 20).text("Hi \x85").u8(0));
    f.record(25, f.body().colour(1));
    // Records with an empty body, where the reader must go straight on to the next record.
    for (int code : {26, 27, 33, 34, 46, 47}) {
        f.record(code, f.body());
    }
    f.record(29, f.body().u16(1).u16(2).u16(3));
    f.record(30, f.body().u16(2).u16(100).u16(200));
    f.record(31, f.body().text("TWG Graphics File").u8(0));
    f.record(32, f.body()
                     .u16(0)
                     .u16(0)
                     .counted("")
                     .u16(1)
                     .counted("Arial")
                     .colour(0)
                     .u8(2)
                     .u8(1)
                     .counted("one\ntwo")
                     .u16(0)
                     .scalar(12)
                     .scalar(14)
                     .scalar(0)
                     .scalar(0)
                     .scalar(0)
                     .point(0, 0)
                     .point(100, 50)
                     .scalar(1)
                     .scalar(0)
                     .scalar(1)
                     .scalar(0));
    f.record(37, f.body().text("x").u8(0));
    f.record(39, f.body().u16(1).s16(1).s16(2).s16(3).s16(4).point(1, 1));
    f.record(40, f.body().u16(1));
    f.record(41, f.body().u16(1));
    f.record(42, f.body().colour(0xFFFFFF));
    f.record(48, f.body()
                     .counted("a")
                     .u16(1)
                     .u8(1)
                     .u16(1)
                     .counted("b")
                     .scalar(1)
                     .scalar(1)
                     .scalar(1)
                     .scalar(1)
                     .u8(1)
                     .u8(1)
                     .u16(8)
                     .u16(1)
                     .u16(1)
                     .u16(1)
                     .u8(1));
    f.record(49, f.body().u16(1).u16(2).u16(3).u16(4).u16(5).point(1, 1));
    f.record(50, f.body().u16(1).u16(2).u16(3).point(1, 1).point(2, 2));
    // The next two records stand between a 58 with angle 9000 and one with angle 0, so they are
    // read with the first one's values in force. The second sets the angle back before the
    // pictures and text blocks that follow.
    f.record(58, f.body().angle(9000).point(100, 100));
    f.record(8, f.body().point(110, 100));
    f.record(14, f.body().point(0, 0).point(10, 20));
    f.record(58, f.body().angle(0).point(0, 0));
    GraphicsBuilder nested;
    nested.signature().picture_header_short(72, 0, 0, 10, 10);
    nested.record(8, nested.body().point(1, 1)).end_embedded();
    f.record(60, f.body().u16(0).point(0, 0).point(50, 50).raw(nested.bytes()));
    add_text_blocks(f);
    add_embedded_pictures(f);
    // Stays last, behind everything the helpers add; the callers only end the file after it.
    f.record(51, f.body().u16(0));
}

// Entity streams: every handled type, groups, views, counted texts and skipped types.
std::vector<std::pair<std::string, std::string>> model_streams() {
    using namespace m3dtest;
    const Header red{0, 0, 0, 2, 2, 3, 0};
    // One line from (0, 0, 0) to (2, 1, 0), reused as plain geometry in and behind the other
    // entities.
    const std::string l = line(0, 0, 0, 2, 1, 0);
    // Centre (0, 0), start (1, 0) and end (0, 1) at height 0: a quarter circle of radius 1.
    const std::string arc = entity(100, Header{}, {0, 0, 0, 1, 0, 0, 1});
    // Three rows of four numbers, the fourth being the offset. This one swaps y and z, so (2, 1,
    // 0) becomes (2, 0, 1). The string carries its own closing ">", so it can be placed as a unit.
    const std::string view = matrix({1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0}) +
                             entity(410, Header{}, {1.0}) + entity(4040, Header{}, {3, 0}) + ">";
    // Each name becomes part of a file name in main, so names must differ or one file replaces
    // another. The first conic is x² + 4y² - 4 = 0 at height 1, from (2, 0) to (0, 1), and both
    // points satisfy it. In "short_entities", entity 106 announces 1000000 but carries three
    // values. In "skipped", the counted text "a>b<c" has to be passed over by its length, or its
    // brackets would be taken for structure.
    return {
        {"minimal", global_settings(1, 10, 0.0001, 1, 8, 0.016) + l + arc},
        {"groups", entity(408, red, {1, 2, 0, 2}) + entity(102, Header{}, {1}) + l + ">>" +
                       entity_without_header(2000, {}, entity(116, Header{}, {1, 1, 0}))},
        {"drawing", entity(404, Header{}, {}, view + view) + l + arc},
        {"standalone_view", view + l + matrix({0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}) + l},
        {"plane", entity(108, Header{}, {0, 0, 1, 0, 1}) + l + entity(0, Header{}, {1})},
        // Conic arcs of each kind, one of a form its coefficients do not have, in a drawing
        // with an upright, a mirrored and an oblique view.
        {"conics", entity(404, Header{}, {},
                          view + matrix({-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}) +
                              entity(410, Header{}, {2.0}) + entity(4040, Header{}, {0, 3}) + ">" +
                              matrix({1, 0.5, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}) +
                              entity(410, Header{}, {1.0}) + entity(4040, Header{}, {3, 3}) + ">") +
                       entity(104, Header{1}, {1, 0, 4, 0, 0, -4, 1, 2, 0, 0, 1}) +
                       entity(104, Header{2}, {1, 0, -1, 0, 0, -1, 0, 1, 0, 1.5, 1.118}) +
                       entity(104, Header{3}, {1, 0, 0, 0, -1, 0, 0, -1, 1, 2, 4}) +
                       entity(104, Header{1}, {1, 0, -1, 0, 0, -1, 0, 1, 0, 1, 0}) + arc},
        // Every handled type, then entities whose counts promise more than they hold.
        {"every_entity", every_entity_body()},
        {"short_entities", entity(106, Header{}, {2, 1000000, 1, 2, 3}) + l +
                               entity(126, Header{}, {3, 2, 0, 0, 0, 0, 0, 0, 0, 1}) + l +
                               entity(114, Header{}, {1, 1, 9999, 9999, 0, 1, 0, 1, 5}) + l +
                               entity(212, Header{}, {99, 3, 1.0, 0.2, 1, 0, 0, 0, 0}) + l +
                               entity(214, Header{3}, {99, 1, 1, 0, 0, 0, 1}) + l +
                               entity(202, Header{}, {0, 0, 0, 0, 0, 0, 0, 0}) +
                               entity(214, Header{5}, {1, 1, 1, 0, 1, 0, 0, 1}) + ">" + l},
        {"skipped", entity(9999, Header{}, {Value::counted("a>b<c"), 1}, l) +
                        entity(212, Header{},
                               {1, 5, 1.0, 0.2, 1, 0, 0, 0, 0, 0, 0, 0, Value::counted("Hello")}) +
                        l},
    };
}

// Writes the bytes and then the mode, which the fuzz target reads from the last byte. The target
// also passes that byte to the reader, so each file has one byte behind its data.
void write(const std::string& dir, const std::string& name, const Bytes& bytes, char mode) {
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.put(mode);
}

} // namespace

// Builds the integer and the real file from the same records, then writes them, the version-3
// files and a cut file into an existing directory. A wrong argument count gives a usage line and
// code 2.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    GraphicsBuilder small;
    small.signature().picture_header_short(72, 0, 0, 500, 300);
    add_every_record(small);
    small.end();
    GraphicsBuilder real;
    // This header call is all that sets this builder apart from small, so it selects the
    // real-number format for the records added next.
    real.signature().picture_header_long(1, 72, 0, 0, 500, 300);
    add_every_record(real);
    real.end();
    GraphicsBuilder v3;
    v3.version3_header("KORVAN INTERMEDIATE GRAPHICS 3-D MODEL FILE").raw({'1', '\n'});
    // The byte after each file picks the client (see the fuzz target).
    for (char mode : {0, 1, 8, 9, 15}) {
        const std::string suffix = "_" + std::to_string(static_cast<int>(mode));
        write(dir, "integer" + suffix, small.bytes(), mode);
        write(dir, "real" + suffix, real.bytes(), mode);
    }
    write(dir, "version3", v3.bytes(), 0);
    // The bodies are bare entities; model_file makes a complete file of each. Mode 0 leaves them
    // with the drawing slots and integer output.
    for (const auto& [name, body] : model_streams()) {
        write(dir, "model_" + name, m3dtest::model_file(body), 0);
    }
    const Bytes& bytes = small.bytes();
    // Keeps the first half of the integer file, rounded down, so its closing records are gone. The
    // mode byte 9 then stands right at the cut, where the reader meets it as the next byte of
    // data.
    write(dir, "cut", Bytes(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2)), 9);
    return 0;
}
