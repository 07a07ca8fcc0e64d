// Pictures for the PDF graphics writer's tests and an in-process conversion runner.
//
// Picture writes version-2 intermediate graphics files byte by byte from the format's
// rules (little-endian fields, the shortest record_length form), independently of the
// product's own record writers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/pdf_content.h"
#include "tests/support/pdf_tools.h"

namespace pdftest {

struct Pt {
    double x;
    double y;
};

class Picture {
  public:
    Picture() { bytes_ += std::string("\x1f\x00\x12TWG Graphics File\x00", 21); }

    // Short header: 16-bit points, units per inch as a u16.
    Picture& header(int units_per_inch, int x0, int y0, int x1, int y1) {
        std::string body;
        u16(body, 0);
        u16(body, units_per_inch);
        s16(body, x0);
        s16(body, y0);
        s16(body, x1);
        s16(body, y1);
        real_ = false;
        return record(1, body);
    }
    // Long header switching to real points.
    Picture& real_header(double units_per_inch, double x0, double y0, double x1, double y1) {
        std::string body;
        u16(body, 0);
        u16(body, 1);
        f64(body, units_per_inch);
        real_ = true;
        point(body, {x0, y0});
        point(body, {x1, y1});
        return record(1, body);
    }
    Picture& pen(int style, std::uint32_t colour, double width_x, double width_y) {
        std::string body;
        u16(body, style);
        u24(body, colour);
        scalar(body, width_x);
        scalar(body, width_y);
        return record(3, body);
    }
    Picture& brush(int pattern, std::uint32_t colour) {
        std::string body;
        u16(body, pattern);
        u24(body, colour);
        return record(4, body);
    }
    Picture& move(double x, double y) { return points_record(8, {{x, y}}); }
    Picture& line(double x, double y) { return points_record(9, {{x, y}}); }
    Picture& rect(double x1, double y1, double x2, double y2) {
        return points_record(14, {{x1, y1}, {x2, y2}});
    }
    Picture& polyline(const std::vector<Pt>& points) { return counted(15, points); }
    Picture& polygon(const std::vector<Pt>& points) { return counted(16, points); }
    Picture& bezier(Pt a, Pt b, Pt c, Pt d) { return points_record(35, {a, b, c, d}); }
    Picture& chain(const std::vector<Pt>& points) { return counted(38, points); }
    Picture& ellipse(Pt centre, Pt radii) { return points_record(19, {centre, radii}); }
    // code 17 (arc), 18 (pie) or 28 (alternative arc)
    Picture& arc(int code, Pt centre, Pt radii, Pt start, Pt end) {
        return points_record(code, {centre, radii, start, end});
    }
    Picture& rotation(int word, Pt centre) {
        std::string body;
        u16(body, word);
        point(body, centre);
        return record(58, body);
    }
    Picture& begin_closed() { return record(33, {}); }
    Picture& end_closed() { return record(34, {}); }
    Picture& start_compound() { return record(46, {}); }
    Picture& end_compound() { return record(47, {}); }
    Picture& record(int code, const std::string& body) {
        u16(bytes_, code);
        std::size_t n = body.size();
        if (n <= 254) {
            bytes_ += static_cast<char>(n);
        } else if (n <= 32767) {
            bytes_ += '\xff';
            u16(bytes_, static_cast<int>(n));
        } else {
            bytes_ += '\xff';
            u16(bytes_, static_cast<int>(0x8000 | (n >> 16)));
            u16(bytes_, static_cast<int>(n & 0xFFFF));
        }
        bytes_ += body;
        return *this;
    }
    Picture& raw(const std::string& bytes) {
        bytes_ += bytes;
        return *this;
    }
    // The file with its closing gr_end.
    std::string file() const { return bytes_ + "\xff\xff"; }
    // The bytes so far, without gr_end.
    const std::string& unfinished() const { return bytes_; }

  private:
    static void u16(std::string& out, int v) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>((v >> 8) & 0xFF);
    }
    static void s16(std::string& out, double v) { u16(out, static_cast<int>(v) & 0xFFFF); }
    static void u24(std::string& out, std::uint32_t v) {
        for (int i = 0; i < 3; ++i)
            out += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    static void f64(std::string& out, double v) {
        char b[8];
        std::memcpy(b, &v, 8);
        out.append(b, 8);
    }
    void scalar(std::string& out, double v) const {
        if (real_)
            f64(out, v);
        else
            u16(out, static_cast<int>(v));
    }
    void point(std::string& out, Pt p) const {
        if (real_) {
            f64(out, p.x);
            f64(out, p.y);
        } else {
            s16(out, p.x);
            s16(out, p.y);
        }
    }
    Picture& points_record(int code, const std::vector<Pt>& points) {
        std::string body;
        for (const Pt& p : points)
            point(body, p);
        return record(code, body);
    }
    Picture& counted(int code, const std::vector<Pt>& points) {
        std::string body;
        u16(body, static_cast<int>(points.size()));
        for (const Pt& p : points)
            point(body, p);
        return record(code, body);
    }

    std::string bytes_;
    bool real_ = false;
};

// A picture in points: one file unit is one point, the box (0,0) to (200,200), so the
// MediaBox is -18 -18 218 218.
inline Picture points_picture() {
    Picture p;
    p.header(72, 0, 0, 200, 200);
    return p;
}
inline const pdftools::MediaBox kPointsPictureBox = {-18, -18, 218, 218};

// The in-process conversion and the content readers, shared with the image tests (the
// test program's profile runs the PDF-graphics filter main).
using pdfcontent::content_lines;
using pdfcontent::Conversion;
using pdfcontent::convert;
using pdfcontent::crlf_lines;
using pdfcontent::joined;

} // namespace pdftest
