#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Turns a terminal capture with colour sequences (tmux capture-pane -p -e -N)
into an SVG picture of the 80 x 25 text screen.

    tmux capture-pane -p -e -N -t pane | scripts/screenshot_svg.py > screen.svg

Colours are drawn in the PC's own palette (brown is #AA5500), whatever the
terminal's theme, so that the picture looks as the program does on the exact
palette. Standard library only.
"""
import re
import sys
from xml.sax.saxutils import escape

COLS, ROWS = 80, 25
CELL_W, CELL_H = 10, 20  # pixels; the font is scaled to fit the cell
FONT = "'DejaVu Sans Mono', 'Liberation Mono', 'Courier New', monospace"

# ANSI colour numbers 0-15 in the PC palette (ANSI red is PC red, and so on).
PALETTE = [
    "#000000", "#AA0000", "#00AA00", "#AA5500", "#0000AA", "#AA00AA", "#00AAAA", "#AAAAAA",
    "#555555", "#FF5555", "#55FF55", "#FFFF55", "#5555FF", "#FF55FF", "#55FFFF", "#FFFFFF",
]
DEFAULT_FG, DEFAULT_BG = 7, 0


def xterm256(n):
    if n < 16:
        return PALETTE[n]
    if n < 232:
        n -= 16
        steps = [0, 95, 135, 175, 215, 255]
        return "#%02X%02X%02X" % (steps[n // 36], steps[n // 6 % 6], steps[n % 6])
    v = 8 + 10 * (n - 232)
    return "#%02X%02X%02X" % (v, v, v)


class Pen:
    def __init__(self):
        self.reset()

    def reset(self):
        self.fg = PALETTE[DEFAULT_FG]
        self.bg = PALETTE[DEFAULT_BG]
        self.fg_index = DEFAULT_FG
        self.bold = self.reverse = self.underline = False

    def apply(self, params):
        p = [int(x) if x else 0 for x in params.split(";")] if params else [0]
        i = 0
        while i < len(p):
            c = p[i]
            if c == 0:
                self.reset()
            elif c == 1:
                self.bold = True
            elif c == 22:
                self.bold = False
            elif c == 4:
                self.underline = True
            elif c == 24:
                self.underline = False
            elif c == 7:
                self.reverse = True
            elif c == 27:
                self.reverse = False
            elif 30 <= c <= 37:
                self.fg, self.fg_index = PALETTE[c - 30], c - 30
            elif 90 <= c <= 97:
                self.fg, self.fg_index = PALETTE[c - 90 + 8], c - 90 + 8
            elif 40 <= c <= 47:
                self.bg = PALETTE[c - 40]
            elif 100 <= c <= 107:
                self.bg = PALETTE[c - 100 + 8]
            elif c == 39:
                self.fg, self.fg_index = PALETTE[DEFAULT_FG], DEFAULT_FG
            elif c == 49:
                self.bg = PALETTE[DEFAULT_BG]
            elif c in (38, 48) and i + 1 < len(p):
                if p[i + 1] == 5 and i + 2 < len(p):
                    colour, i = xterm256(p[i + 2]), i + 2
                elif p[i + 1] == 2 and i + 4 < len(p):
                    colour, i = "#%02X%02X%02X" % tuple(p[i + 2:i + 5]), i + 4
                else:
                    colour = None
                if colour:
                    if c == 38:
                        self.fg, self.fg_index = colour, None
                    else:
                        self.bg = colour
            i += 1

    def cell(self):
        fg, bg = self.fg, self.bg
        # Bold on an ANSI colour 0-7 is its bright form, as on the PC.
        if self.bold and self.fg_index is not None and self.fg_index < 8:
            fg = PALETTE[self.fg_index + 8]
        if self.reverse:
            fg, bg = bg, fg
        return fg, bg, self.underline


SGR = re.compile(r"\x1b\[([0-9;]*)m")
OTHER = re.compile(r"\x1b(\[[0-9;?]*[A-Za-z]|\][^\x07]*\x07|.)")


def parse(text):
    """Rows of cells (character, fg, bg, underline)."""
    pen = Pen()
    grid = []
    for line in text.split("\n")[:ROWS]:
        cells = []
        pos = 0
        while pos < len(line):
            if line[pos] == "\x1b":
                m = SGR.match(line, pos)
                if m:
                    pen.apply(m.group(1))
                    pos = m.end()
                    continue
                m = OTHER.match(line, pos)
                pos = m.end() if m else pos + 1
                continue
            cells.append((line[pos],) + pen.cell())
            pos += 1
        blank = (" ",) + Pen().cell()
        cells = cells[:COLS] + [blank] * (COLS - len(cells))
        grid.append(cells)
    while len(grid) < ROWS:
        grid.append([(" ",) + Pen().cell()] * COLS)
    return grid


def svg(grid):
    w, h = COLS * CELL_W, ROWS * CELL_H
    out = [
        '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">' % (w, h, w, h),
        '<rect width="100%" height="100%" fill="#000000"/>',
    ]
    # Backgrounds: one rectangle per run of equal colour in a row.
    for r, cells in enumerate(grid):
        c = 0
        while c < COLS:
            bg = cells[c][2]
            end = c
            while end < COLS and cells[end][2] == bg:
                end += 1
            if bg != "#000000":
                out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="%s"/>'
                           % (c * CELL_W, r * CELL_H, (end - c) * CELL_W, CELL_H, bg))
            c = end
    # Text: one element per character, placed on the grid, so that box
    # lines join whatever the font's own advance is.
    out.append('<g font-family="%s" font-size="16.5" text-anchor="middle" '
               'xml:space="preserve">' % FONT)
    for r, cells in enumerate(grid):
        y = r * CELL_H + 15
        for c, (ch, fg, _bg, underline) in enumerate(cells):
            if ch == " ":
                continue
            x = c * CELL_W + CELL_W / 2
            block = BLOCKS.get(ch)
            if block:
                bx, by, bw, bh = block
                out.append('<rect x="%g" y="%g" width="%g" height="%g" fill="%s"/>'
                           % (c * CELL_W + bx * CELL_W, r * CELL_H + by * CELL_H,
                              bw * CELL_W, bh * CELL_H, fg))
                continue
            if ch in LINES:
                out.extend(box_line(ch, c, r, fg))
                continue
            deco = ' text-decoration="underline"' if underline else ""
            out.append('<text x="%g" y="%d" fill="%s"%s>%s</text>' % (x, y, fg, deco, escape(ch)))
    out.append("</g></svg>")
    return "\n".join(out) + "\n"


# Block characters drawn as rectangles (fractions of the cell), so that the
# solid frames and shadows close up.
BLOCKS = {
    "█": (0, 0, 1, 1),
    "▀": (0, 0, 1, 0.5),
    "▄": (0, 0.5, 1, 0.5),
    "▌": (0, 0, 0.5, 1),
    "▐": (0.5, 0, 0.5, 1),
}

# Box-drawing characters: which sides each joins, single (1) or double (2)
# lines, as (up, down, left, right).
LINES = {
    "─": (0, 0, 1, 1), "│": (1, 1, 0, 0), "┌": (0, 1, 0, 1), "┐": (0, 1, 1, 0),
    "└": (1, 0, 0, 1), "┘": (1, 0, 1, 0), "├": (1, 1, 0, 1), "┤": (1, 1, 1, 0),
    "┬": (0, 1, 1, 1), "┴": (1, 0, 1, 1), "┼": (1, 1, 1, 1),
    "═": (0, 0, 2, 2), "║": (2, 2, 0, 0), "╔": (0, 2, 0, 2), "╗": (0, 2, 2, 0),
    "╚": (2, 0, 0, 2), "╝": (2, 0, 2, 0), "╟": (2, 2, 0, 1), "╢": (2, 2, 1, 0),
    "╓": (0, 2, 0, 1), "╖": (0, 2, 1, 0), "╙": (2, 0, 0, 1), "╜": (2, 0, 1, 0),
    "╒": (0, 1, 0, 2), "╕": (0, 1, 2, 0), "╘": (1, 0, 0, 2), "╛": (1, 0, 2, 0),
}


def box_line(ch, c, r, fg):
    up, down, left, right = LINES[ch]
    x0, y0 = c * CELL_W, r * CELL_H
    cx, cy = x0 + CELL_W / 2, y0 + CELL_H / 2
    gap = 2  # half the distance between the two strokes of a double line
    parts = []

    def seg(x1, y1, x2, y2):
        parts.append('<line x1="%g" y1="%g" x2="%g" y2="%g" stroke="%s" stroke-width="1.6"/>'
                     % (x1, y1, x2, y2, fg))

    # Each stroke runs from its edge to just past the centre, as far as the
    # crossing line's outer stroke, so that corners and tees close up.
    ext_v = gap if 2 in (left, right) else 0.6
    ext_h = gap if 2 in (up, down) else 0.6
    for side, kind in (("up", up), ("down", down), ("left", left), ("right", right)):
        for o in ((-gap, gap) if kind == 2 else (0,) if kind else ()):
            if side == "up":
                seg(cx + o, y0, cx + o, cy + ext_v)
            elif side == "down":
                seg(cx + o, cy - ext_v, cx + o, y0 + CELL_H)
            elif side == "left":
                seg(x0, cy + o, cx + ext_h, cy + o)
            else:
                seg(cx - ext_h, cy + o, x0 + CELL_W, cy + o)
    return parts


def main():
    data = sys.stdin.buffer.read().decode("utf-8", errors="replace")
    sys.stdout.write(svg(parse(data)))


if __name__ == "__main__":
    main()
