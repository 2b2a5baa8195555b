#!/usr/bin/env python3
"""Builds data/8X8WIN1251.FNT, the 8x8 character store of the virtual screen.

Source: the 8x8 Cyrillic console font "CyrSlav-VGA8.psf.gz" of Debian's
console-setup-linux package (console fonts are public domain). Each
Windows-1251 code 0..255 gets the glyph that the font's Unicode table gives
for that code's character; the few characters the console font lacks or
maps to a wrong glyph are drawn here. Output: 256 glyphs x 8 bytes, one byte a pixel row, top row
first, bit 7 the leftmost pixel.

Usage: python3 tools/make_font.py [source.psf.gz] [output.FNT]
The generated file is committed; the build does not run this script.
"""

import gzip
import sys
from pathlib import Path

DEFAULT_SOURCE = "/usr/share/consolefonts/CyrSlav-VGA8.psf.gz"
DEFAULT_OUTPUT = Path(__file__).resolve().parent.parent / "data" / "8X8WIN1251.FNT"

PSF1_MAGIC = b"\x36\x04"
PSF1_MODE512 = 0x01
PSF1_MODEHASTAB = 0x02
PSF1_SEPARATOR = 0xFFFF
PSF1_STARTSEQ = 0xFFFE

# Glyphs the console font lacks, drawn as rows of 8 pixels ("#" lit).
DRAWN = {
    "\u2026": [  # horizontal ellipsis
        "........",
        "........",
        "........",
        "........",
        "........",
        "........",
        "##.##.##",
        "........",
    ],
    "\u2020": [  # dagger
        "...##...",
        "...##...",
        ".######.",
        "...##...",
        "...##...",
        "...##...",
        "...##...",
        "........",
    ],
    "\u2021": [  # double dagger
        "...##...",
        ".######.",
        "...##...",
        "...##...",
        "...##...",
        ".######.",
        "...##...",
        "........",
    ],
    "\u2030": [  # per mille sign
        "##....#.",
        "##...#..",
        "....#...",
        "...#....",
        "..#.....",
        ".#......",
        "#..#.#.#",
        "........",
    ],
    # The console font's table sends these three capitals to box-drawing
    # glyphs; they are drawn here in the style of the font's other capitals.
    "\u0413": [  # Cyrillic capital GHE
        "#######.",
        ".##...#.",
        ".##.....",
        ".##.....",
        ".##.....",
        ".##.....",
        "####....",
        "........",
    ],
    "\u041f": [  # Cyrillic capital PE
        "#######.",
        "##...##.",
        "##...##.",
        "##...##.",
        "##...##.",
        "##...##.",
        "##...##.",
        "........",
    ],
    "\u0424": [  # Cyrillic capital EF
        "...#....",
        ".#####..",
        "##.#.##.",
        "##.#.##.",
        "##.#.##.",
        ".#####..",
        "...#....",
        "........",
    ],
    "\x7f": [  # DEL: the classic house shape
        "........",
        "...#....",
        "..#.#...",
        ".#...#..",
        "#.....#.",
        "#.....#.",
        "#######.",
        "........",
    ],
}


def read_psf1(path):
    """Returns (glyphs, unicode -> glyph index) of a PSF1 font with 8-row glyphs."""
    data = gzip.open(path, "rb").read() if str(path).endswith(".gz") else Path(path).read_bytes()
    if data[:2] != PSF1_MAGIC:
        raise SystemExit(f"{path}: not a PSF1 font")
    mode, height = data[2], data[3]
    if height != 8:
        raise SystemExit(f"{path}: glyphs are {height} rows high, 8 expected")
    count = 512 if mode & PSF1_MODE512 else 256
    glyphs = [data[4 + i * height: 4 + (i + 1) * height] for i in range(count)]
    table = {}
    if mode & PSF1_MODEHASTAB:
        pos = 4 + count * height
        for index in range(count):
            in_sequence = False
            while True:
                value = int.from_bytes(data[pos:pos + 2], "little")
                pos += 2
                if value == PSF1_SEPARATOR:
                    break
                if value == PSF1_STARTSEQ:
                    in_sequence = True  # combining sequences are not single characters
                    continue
                if not in_sequence:
                    table.setdefault(chr(value), index)
    return glyphs, table


def drawn_glyph(rows):
    return bytes(int(row.replace("#", "1").replace(".", "0"), 2) for row in rows)


def build(source):
    glyphs, table = read_psf1(source)
    out = bytearray()
    blank = []
    drawn = []
    for code in range(256):
        try:
            char = bytes([code]).decode("cp1251")
        except UnicodeDecodeError:  # 0x98 has no character
            char = None
        if char is not None and char in table and char not in DRAWN:
            out += glyphs[table[char]]
        elif char in DRAWN:
            out += drawn_glyph(DRAWN[char])
            drawn.append(code)
        else:
            out += bytes(8)
            blank.append(code)
    return bytes(out), blank, drawn


def main():
    source = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_SOURCE
    output = Path(sys.argv[2]) if len(sys.argv) > 2 else DEFAULT_OUTPUT
    font, blank, drawn = build(source)
    assert len(font) == 2048
    output.write_bytes(font)
    print(f"wrote {output} ({len(font)} bytes); drawn: {drawn}; blank: {blank}")


if __name__ == "__main__":
    main()
