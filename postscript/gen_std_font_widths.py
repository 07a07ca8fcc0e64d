#!/usr/bin/env python3
"""Writes std_font_widths_data.cpp: the advance widths of the 14 standard PDF and
PostScript fonts, from the font metric (AFM) files of Debian's fonts-urw-base35 package.

Source: Debian package fonts-urw-base35 (URW++ base 35 fonts), licence AGPL-3 with a font
exception (see /usr/share/doc/fonts-urw-base35/copyright). Only the advance widths are
taken; their metrics are the published metrics of the base-14 fonts.

    python3 postscript/gen_std_font_widths.py [AFM directory] > postscript/std_font_widths_data.cpp

Two views of the same widths are written:
  - encoded widths: 256 per font, in 1/1000 em, by the code the font is drawn with in a
    PDF: WinAnsiEncoding for the Latin fonts, the built-in encoding for Symbol and
    ZapfDingbats;
  - code page 850 widths: 224 per Latin font (characters 32 to 255), in twips at 12
    points (width * 240 / 1000, truncated), the character being the one code page 850
    assigns to the byte.
"""
import sys

AFM_DIR = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/fonts/type1/urw-base35"

# Base-14 name, URW file, Latin (WinAnsi and code page 850 views) or symbolic.
FONTS = [
    ("Times-Roman", "NimbusRoman-Regular", True),
    ("Times-Bold", "NimbusRoman-Bold", True),
    ("Times-Italic", "NimbusRoman-Italic", True),
    ("Times-BoldItalic", "NimbusRoman-BoldItalic", True),
    ("Helvetica", "NimbusSans-Regular", True),
    ("Helvetica-Bold", "NimbusSans-Bold", True),
    ("Helvetica-Oblique", "NimbusSans-Italic", True),
    ("Helvetica-BoldOblique", "NimbusSans-BoldItalic", True),
    ("Courier", "NimbusMonoPS-Regular", True),
    ("Courier-Bold", "NimbusMonoPS-Bold", True),
    ("Courier-Oblique", "NimbusMonoPS-Italic", True),
    ("Courier-BoldOblique", "NimbusMonoPS-BoldItalic", True),
    ("Symbol", "StandardSymbolsPS", False),
    ("ZapfDingbats", "D050000L", False),
]

ASCII_NAMES = (
    "space exclam quotedbl numbersign dollar percent ampersand quotesingle parenleft "
    "parenright asterisk plus comma hyphen period slash zero one two three four five six "
    "seven eight nine colon semicolon less equal greater question at A B C D E F G H I J "
    "K L M N O P Q R S T U V W X Y Z bracketleft backslash bracketright asciicircum "
    "underscore grave a b c d e f g h i j k l m n o p q r s t u v w x y z braceleft bar "
    "braceright asciitilde"
).split()
LATIN1_NAMES = (
    "space exclamdown cent sterling currency yen brokenbar section dieresis copyright "
    "ordfeminine guillemotleft logicalnot hyphen registered macron degree plusminus "
    "twosuperior threesuperior acute mu paragraph periodcentered cedilla onesuperior "
    "ordmasculine guillemotright onequarter onehalf threequarters questiondown Agrave "
    "Aacute Acircumflex Atilde Adieresis Aring AE Ccedilla Egrave Eacute Ecircumflex "
    "Edieresis Igrave Iacute Icircumflex Idieresis Eth Ntilde Ograve Oacute Ocircumflex "
    "Otilde Odieresis multiply Oslash Ugrave Uacute Ucircumflex Udieresis Yacute Thorn "
    "germandbls agrave aacute acircumflex atilde adieresis aring ae ccedilla egrave eacute "
    "ecircumflex edieresis igrave iacute icircumflex idieresis eth ntilde ograve oacute "
    "ocircumflex otilde odieresis divide oslash ugrave uacute ucircumflex udieresis yacute "
    "thorn ydieresis"
).split()
OTHER_NAMES = {
    0x0131: "dotlessi", 0x0152: "OE", 0x0153: "oe", 0x0160: "Scaron", 0x0161: "scaron",
    0x0178: "Ydieresis", 0x017D: "Zcaron", 0x017E: "zcaron", 0x0192: "florin",
    0x02C6: "circumflex", 0x02DC: "tilde", 0x2013: "endash", 0x2014: "emdash",
    0x2018: "quoteleft", 0x2019: "quoteright", 0x201A: "quotesinglbase",
    0x201C: "quotedblleft", 0x201D: "quotedblright", 0x201E: "quotedblbase",
    0x2020: "dagger", 0x2021: "daggerdbl", 0x2022: "bullet", 0x2026: "ellipsis",
    0x2030: "perthousand", 0x2039: "guilsinglleft", 0x203A: "guilsinglright",
    0x20AC: "Euro", 0x2122: "trademark",
}

GLYPH_NAMES = {0x20 + i: n for i, n in enumerate(ASCII_NAMES)}
GLYPH_NAMES.update({0xA0 + i: n for i, n in enumerate(LATIN1_NAMES)})
GLYPH_NAMES.update(OTHER_NAMES)

# The base-14 Latin fonts' glyph set holds none of code page 850's box-drawing, block and
# shade characters nor its filled square (the URW fonts carry extra glyphs for them, which
# must not count), and byte 127 has no character.
CP850_WITHOUT_GLYPH = {127, *range(176, 181), *range(185, 189), *range(191, 198),
                       *range(200, 207), *range(217, 221), 223, 254}
CP850_MISSING_WIDTH = 144  # twips at 12 points


def read_afm(name):
    by_name, by_code = {}, {}
    with open(f"{AFM_DIR}/{name}.afm", encoding="latin-1") as afm:
        for line in afm:
            if not line.startswith("C "):
                continue
            fields = {}
            for part in line.split(";"):
                words = part.split()
                if len(words) >= 2:
                    fields[words[0]] = words[1]
            code, width, glyph = int(fields["C"]), int(fields["WX"]), fields["N"]
            by_name.setdefault(glyph, width)
            if 0 <= code <= 255:
                by_code[code] = width
    return by_name, by_code


def winansi_glyph(code):
    if code < 32:
        return None
    if code == 0xA0:
        return "space"
    if code == 0xAD:
        return "hyphen"
    try:
        ch = bytes([code]).decode("cp1252")
    except UnicodeDecodeError:
        return "bullet"  # every unused code from 32 on draws the bullet
    if code == 0x7F:
        return "bullet"
    return GLYPH_NAMES[ord(ch)]


def cp850_glyph(code):
    if code in CP850_WITHOUT_GLYPH:
        return None
    if code == 255:
        return "space"  # no-break space
    if code in (238, 242):
        return "underscore"
    if code == 0xF0:
        return "hyphen"  # soft hyphen
    return GLYPH_NAMES.get(ord(bytes([code]).decode("cp850")))


def encoded_widths(latin, by_name, by_code):
    if not latin:
        return [by_code.get(code, 0) for code in range(256)]
    widths = []
    for code in range(256):
        glyph = winansi_glyph(code)
        widths.append(0 if glyph is None else by_name[glyph])
    return widths


def cp850_widths(by_name):
    widths = []
    for code in range(32, 256):
        glyph = cp850_glyph(code)
        if glyph is None:
            widths.append(CP850_MISSING_WIDTH)
        else:
            widths.append(by_name[glyph] * 240 // 1000)
    return widths


def rows(values, per_line, width):
    for i in range(0, len(values), per_line):
        yield "        " + " ".join(f"{v:>{width}}," for v in values[i:i + per_line])


def main():
    out = []
    out.append("// Generated by postscript/gen_std_font_widths.py from the AFM files of Debian's")
    out.append("// fonts-urw-base35 package (AGPL-3 with a font exception); do not edit.")
    out.append('#include "postscript/std_font_widths.h"')
    out.append("")
    out.append("namespace {")
    out.append("")
    out.append("// clang-format off")
    out.append("constexpr std::uint16_t kEncodedWidths[std_font_count][256] = {")
    cp850 = []
    for base_name, file_name, latin in FONTS:
        by_name, by_code = read_afm(file_name)
        out.append(f"    {{ // {base_name}")
        out.extend(rows(encoded_widths(latin, by_name, by_code), 16, 4))
        out.append("    },")
        if latin:
            cp850.append((base_name, cp850_widths(by_name)))
    out.append("};")
    out.append("")
    out.append("constexpr std::uint8_t kCp850Widths[std_latin_font_count][224] = {")
    for base_name, widths in cp850:
        out.append(f"    {{ // {base_name}")
        out.extend(rows(widths, 16, 3))
        out.append("    },")
    out.append("};")
    out.append("")
    out.append("constexpr const char* kBaseFontNames[std_font_count] = {")
    for base_name, _, _ in FONTS:
        out.append(f'    "{base_name}",')
    out.append("};")
    out.append("// clang-format on")
    out.append("")
    out.append("} // namespace")
    out.append("")
    out.append("const std::uint16_t* std_font_encoded_widths(int font) {")
    out.append("    return font >= 0 && font < std_font_count ? kEncodedWidths[font] : nullptr;")
    out.append("}")
    out.append("")
    out.append("const std::uint8_t* std_font_cp850_widths(int font) {")
    out.append("    return font >= 0 && font < std_latin_font_count ? kCp850Widths[font] : nullptr;")
    out.append("}")
    out.append("")
    out.append("const char* std_font_base_name(int font) {")
    out.append("    return font >= 0 && font < std_font_count ? kBaseFontNames[font] : nullptr;")
    out.append("}")
    print("\n".join(out))


if __name__ == "__main__":
    main()
