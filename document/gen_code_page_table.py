#!/usr/bin/env python3
"""Writes document/code_page_table.cpp, the table of corresponding characters.

Run by hand after changing this script:  python3 document/gen_code_page_table.py

Every row is one character. A cell is native when the page holds the character in its
published mapping; those cells come from Python's codecs, except the few written by hand
below (the IBM graphic characters in the control range, the old Macintosh currency sign,
the Symbol font encoding, which no codec knows, and the private set). Every other cell
is a substitute chosen by the rules in substitute_cells().
"""

import os
import sys
import unicodedata

# Column order of the table: (page number, codec or None).
PAGES = [
    (437, "cp437"),
    (9999, "mac_roman"),
    (850, "cp850"),
    (819, "cp1252"),
    (8591, "latin_1"),
    (9998, None),  # Symbol font encoding, SYMBOL below
    (8592, "iso8859_2"),
    (9997, None),  # private set of seven codes
    (852, "cp852"),
    (1250, "cp1250"),
]
COL = {page: i for i, (page, _) in enumerate(PAGES)}

# The Symbol font encoding, for the characters the table holds.
SYMBOL = {
    "\u0393": 0x47, "\u0394": 0x44, "\u0398": 0x51, "\u03a3": 0x53, "\u03a6": 0x46,
    "\u03a9": 0x57, "\u03b1": 0x61, "\u03b2": 0x62, "\u03b4": 0x64, "\u03b5": 0x65,
    "\u03c0": 0x70, "\u03c3": 0x73, "\u03c4": 0x74, "\u03c6": 0x66,
    "\u00b5": 0x6D,  # the micro sign is the font's mu
    "\u00b1": 0xB1, "\u00b0": 0xB0, "\u00d7": 0xB4, "\u00f7": 0xB8, "\u00ac": 0xD8,
    "\u0192": 0xA6, "\u2022": 0xB7, "\u2026": 0xBC, "\u2044": 0xA4, "\u2122": 0xE4,
    "\u00ae": 0xE2, "\u00a9": 0xE3, "\u2190": 0xAC, "\u2192": 0xAE, "\u2202": 0xB6,
    "\u220f": 0xD5, "\u2211": 0xE5, "\u221a": 0xD6, "\u221e": 0xA5, "\u2229": 0xC7,
    "\u222b": 0xF2, "\u2248": 0xBB, "\u2260": 0xB9, "\u2261": 0xBA, "\u2264": 0xA3,
    "\u2265": 0xB3, "\u2320": 0xF3, "\u2321": 0xF5, "\u25ca": 0xE0, "\u2666": 0xA8,
}

# Native cells no codec gives.
HAND_NATIVE = {
    "\u2022": {437: 0x07},  # bullet
    "\u25cb": {437: 0x09},  # white circle
    "\u2666": {437: 0x04, 850: 0x04, 852: 0x04},  # diamond
    "\u00a4": {9999: 0xDB},  # the Macintosh currency sign before the euro took its code
    "\u0394": {9999: 0xC6},  # Macintosh increment, the same letter as Greek capital delta
}
# The graphic characters of page 437 that have rows of their own beside the same
# character's row from the other pages.
GRAPHIC_ROWS = {"\u00b6": 0x14, "\u00a7": 0x15}  # pilcrow, section sign

# Native cells a codec gives but the table must not take.
NOT_NATIVE = {
    "\u20ac": {9999},  # 0xDB is the currency sign
}


def native_cells(ch):
    cells = {}
    for page, codec in PAGES:
        if codec is None:
            continue
        try:
            b = ch.encode(codec)
        except UnicodeEncodeError:
            continue
        if len(b) == 1 and b[0] >= 0x80:
            cells[page] = b[0]
    if ch in SYMBOL:
        cells[9998] = SYMBOL[ch]
    cells.update(HAND_NATIVE.get(ch, {}))
    for page in NOT_NATIVE.get(ch, ()):
        cells.pop(page, None)
    return cells


# Substitutes. A row's candidates are tried in order; a non-ASCII candidate is used in a
# page that holds it natively, an ASCII one in the pages its kind allows.
SPECIAL_LETTERS = {
    "\u00d8": "O", "\u00f8": "o", "\u0141": "L", "\u0142": "l", "\u0110": "D", "\u0111": "d",
    "\u00d0": "D", "\u00f0": "d", "\u0131": "i", "\u00de": "P", "\u00fe": "p", "\u00df": "s",
}
LIGATURES = {
    "\u00c6": "A", "\u00e6": "a", "\u0152": "O", "\u0153": "o", "\ufb01": "f", "\ufb02": "f",
    "\u0192": "f",
}
QUOTES = {
    "\u2018": "'", "\u2019": "'", "\u201a": "'", "\u2039": "'", "\u203a": "'",
    "\u201c": '"', "\u201d": '"', "\u201e": '"', "\u00ab": '"', "\u00bb": '"',
    "\u2013": "-", "\u2014": "-", "\u00ae": "R", "\u00a9": "C", "\u2122": "T",
}
GREEK = {
    "\u03b1": "a", "\u0393": "G", "\u03c0": "p", "\u03a3": "S", "\u03c3": "s", "\u00b5": "u",
    "\u03c4": "t", "\u03a6": "F", "\u0398": "O", "\u03a9": "O", "\u03b4": "d", "\u03c6": "f",
    "\u03b5": "e", "\u0394": "D",
}
SIGNS = {
    "\u00a2": "C", "\u00a3": "L", "\u00a5": "Y", "\u00b1": "+", "\u00d7": "x", "\u00f7": "/",
    "\u00ac": "-", "\u00a6": "|", "\u2017": "_", "\u00b7": ".", "\u2219": ".", "\u00b9": "1",
    "\u00b2": "2", "\u00b3": "3", "\u00aa": "a", "\u00ba": "o", "\u00bf": "?", "\u00a1": "!",
    "\u2310": "-", "\u2020": "+", "\u2021": "+", "\u2026": ".", "\u2030": "%", "\u20ac": "E",
    "\u00a0": " ", "\u00ad": "-", "\u2264": "<", "\u2265": ">", "\u2261": "=", "\u2248": "=",
    "\u2260": "#", "\u207f": "n", "\u00b4": "'", "\u00a8": '"', "\u02c6": "^", "\u02dc": "~",
    "\u00af": "-", "\u00b8": ",", "\u2044": "/", "\u2190": "<", "\u2192": ">", "\u2022": "o",
    "\u25cb": "o", "\u00b0": "o",
}
# Non-ASCII stand-ins tried before any ASCII one.
LOOKALIKES = {
    "\u2666": ["\u2022", "\u00b7"],  # diamond: bullet, else middle dot
    "\u2022": ["\u00b7"],
    "\u2219": ["\u00b7"],
    "\u00b7": ["\u2219"],
    "\u00df": ["\u03b2"],  # the sharp s of page 437 doubles as beta
}

ALL_BUT_SYMBOL = {437, 9999, 850, 819, 8591, 8592, 852, 1250}
# Which pages an ASCII substitute of each kind goes into.
KIND_PAGES = {
    "accent": ALL_BUT_SYMBOL,
    "box": ALL_BUT_SYMBOL,
    "quote": ALL_BUT_SYMBOL | {9998},
    "greek": {437, 9999, 850},
    "sign": {437, 9999, 850, 819, 8591, 8592},
}
# Characters that read the same in the Symbol font as in ASCII.
SYMBOL_SAFE_ASCII = set('!#%&()+,./0123456789:;<=>?[]_{|}"')


def box_substitute(name):
    horizontal = "HORIZONTAL" in name
    vertical = "VERTICAL" in name
    joins = any(w in name for w in ("DOWN", "UP", "LEFT", "RIGHT"))
    if horizontal and not vertical and not joins:
        return "=" if "DOUBLE" in name else "-"
    if vertical and not horizontal and not joins:
        return "|"
    return "+"


def kind_and_ascii(ch):
    name = unicodedata.name(ch, "")
    if name.startswith("BOX DRAWINGS"):
        return "box", box_substitute(name)
    if ch in QUOTES:
        return "quote", QUOTES[ch]
    if ch in GREEK:
        return "greek", GREEK[ch]
    if ch in LIGATURES:
        return "sign", LIGATURES[ch]
    if ch in SPECIAL_LETTERS:
        return "accent", SPECIAL_LETTERS[ch]
    base = unicodedata.normalize("NFD", ch)[0]
    if base != ch and base.isascii() and base.isalpha():
        return "accent", base
    return "sign", SIGNS.get(ch)


def encode_in(page, ch):
    if page == 9998:
        return SYMBOL.get(ch)
    codec = PAGES[COL[page]][1]
    try:
        b = ch.encode(codec)
    except UnicodeEncodeError:
        return None
    return b[0] if len(b) == 1 else None


def substitute_cells(ch, cells):
    kind, ascii_sub = kind_and_ascii(ch)
    if ch in GRAPHIC_ROWS and 437 not in cells:
        cells[437] = GRAPHIC_ROWS[ch]
    for page, _ in PAGES:
        if page in cells or page == 9997:
            continue
        for other in LOOKALIKES.get(ch, []):
            code = encode_in(page, other)
            if code is not None and code >= 0x80 or (page == 9998 and code is not None):
                cells[page] = code
                break
        if page in cells or ascii_sub is None or page not in KIND_PAGES[kind]:
            continue
        if page == 9998 and ascii_sub not in SYMBOL_SAFE_ASCII:
            continue
        cells[page] = ord(ascii_sub)


# Row groups.
def rows_of_page_437():
    return [bytes([b]).decode("cp437") for b in range(0x80, 0xFF)]


LATIN2_PAIRS = [
    "\u0104\u0105", "\u0141\u0142", "\u013d\u013e", "\u015a\u015b", "\u015e\u015f",
    "\u0164\u0165", "\u0179\u017a", "\u017d\u017e", "\u017b\u017c", "\u0154\u0155",
    "\u0139\u013a", "\u0106\u0107", "\u010c\u010d", "\u011a\u011b", "\u010e\u010f",
    "\u0102\u0103", "\u0118\u0119", "\u0143\u0144", "\u0147\u0148", "\u0150\u0151",
    "\u0158\u0159", "\u016e\u016f", "\u0170\u0171", "\u0162\u0163",
]
LATIN2 = [c for pair in LATIN2_PAIRS for c in pair]
CARON_S = ["\u0160", "\u0161"]
SYMBOL_ARROWS = ["\u2190", "\u2192"]
D_STROKE = ["\u0110", "\u0111"]  # the Latin-2 pages hold it beside the 24 pairs


# The signs and letters page 850 puts in place of the graphics of page 437.
ADDED_BY_850 = [
    "\u00d7", "\u00f0", "\u00d0", "\u00fe", "\u00de", "\u00fd", "\u00dd", "\u00a6",
    "\u2017", "\u00be", "\u00b9", "\u00b3", "\u00a0",
]


def rows_of_850_additions():
    return sorted(ADDED_BY_850, key=lambda c: c.encode("cp850"))


def rows_of_mac_and_1252():
    excluded = set(rows_of_page_437()) | set(rows_of_850_additions()) | set(LATIN2)
    excluded |= set(CARON_S) | {"\u00a0", "\u20ac", "\u2022", "\u25cb"}
    out = []
    for codec in ("mac_roman", "cp1252"):
        for b in range(0x80, 0x100):
            try:
                c = bytes([b]).decode(codec)
            except UnicodeDecodeError:
                continue
            if c == "\u2206":
                c = "\u0394"
            if c in ("\uf8ff",) or c in excluded or c in out:
                continue
            out.append(c)
    out.append("\u20ac")
    return out


def build_rows():
    chars = rows_of_page_437() + ["\u2022", "\u25cb"]
    chars += rows_of_mac_and_1252() + list(GRAPHIC_ROWS) + ["\u2666"]
    chars += rows_of_850_additions() + CARON_S + SYMBOL_ARROWS + D_STROKE + LATIN2
    rows = []
    graphics_done = set()
    for ch in chars:
        if ch in GRAPHIC_ROWS and ch in graphics_done:
            # The graphic's own row: native in page 437 only, the character's codes in
            # the other pages as stand-ins.
            cells = {p: c for p, c in native_cells(ch).items() if p != 9998}
            cells[437] = GRAPHIC_ROWS[ch]
            rows.append((ord(ch), unicodedata.name(ch), cells, 1 << COL[437]))
            continue
        graphics_done.add(ch)
        cells = native_cells(ch)
        mask = sum(1 << COL[p] for p in cells)
        substitute_cells(ch, cells)
        rows.append((ord(ch), unicodedata.name(ch), cells, mask))
    # The private set: native only in its own column.
    for code, stand_in in zip(range(1, 8), "GgIi\0\0\0"):
        cells = {p: ord(stand_in) for p, _ in PAGES if p not in (9997, 9998)}
        cells[9997] = code
        rows.append((0, "private code %d" % code, cells, 1 << COL[9997]))
    # L and l with caron once more, for page 1250 only; the Latin-2 rows above already
    # hold them natively, so these rows are never matched and carry no native mark.
    for ch, letter in (("\u013d", "L"), ("\u013e", "l")):
        cells = {p: ord(letter) for p, _ in PAGES if p != 9997}
        cells[1250] = encode_in(1250, ch)
        rows.append((ord(ch), unicodedata.name(ch), cells, 0))
    return rows


def check(rows):
    if len(rows) != 278:
        sys.exit("expected 278 rows, got %d" % len(rows))
    seen = {}
    for i, (_, name, cells, mask) in enumerate(rows):
        for page, col in COL.items():
            if mask & (1 << col):
                key = (page, cells[page])
                if key in seen:
                    sys.exit("%s native in rows %d and %d" % (key, seen[key], i))
                seen[key] = i


def emit(rows, path):
    out = []
    out.append("// Generated by document/gen_code_page_table.py; change the script, not this file.")
    out.append("// Columns: " + ", ".join(str(p) for p, _ in PAGES) + ".")
    out.append('#include "document/code_page.h"')
    out.append("")
    out.append("// clang-format off")
    out.append("const CodePageRow code_page_table[kCodePageRows + 1] = {")
    for unicode, name, cells, mask in rows:
        codes = ", ".join("0x%02X" % cells.get(p, 0) for p, _ in PAGES)
        label = ("U+%04X " % unicode if unicode else "") + name
        out.append("    {{%s}, {0, 0}, 0x%03Xu}, // %s" % (codes, mask, label))
    out.append("    {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0}, 0u},")
    out.append("};")
    out.append("")
    out.append("const char32_t code_page_row_character[kCodePageRows] = {")
    line = "   "
    for unicode, _, _, _ in rows:
        item = " 0x%04X," % unicode
        if len(line) + len(item) > 100:
            out.append(line)
            line = "   "
        line += item
    out.append(line)
    out.append("};")
    out.append("// clang-format on")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    rows = build_rows()
    check(rows)
    emit(rows, os.path.join(os.path.dirname(os.path.abspath(__file__)), "code_page_table.cpp"))
