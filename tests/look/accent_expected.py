#!/usr/bin/env python3
"""Works out the expected accent variables of test_look.cpp from the formulas alone, on Python's
own colour conversions (colorsys), so the table does not come from the code it checks."""
import colorsys

STYLES = {
    "lueur": ("#2dd4bf", "#0b1016", "#f4f7f9", 38),
    "aero": ("#38bdf8", "#0a1a2b", "#eaf6ff", 18),
    "sobre": ("#4f8cff", "#111214", "#ffffff", 18),
    "durnove": ("#f2b544", "#1a1c22", "#f5f1e8", 18),
}


def rgb(hexa):
    return tuple(int(hexa[i:i + 2], 16) / 255 for i in (1, 3, 5))


def hexa(r, g, b):
    return "#" + "".join("%02x" % int(min(1, max(0, c)) * 255 + 0.5) for c in (r, g, b))


def hsl_hex(h, s, l):
    return hexa(*colorsys.hls_to_rgb((h % 360) / 360, l, s))


def lum(c):
    lin = [x / 12.92 if x <= 0.03928 else ((x + 0.055) / 1.055) ** 2.4 for x in rgb(c)]
    return 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2]


def contrast(a, b):
    x, y = lum(a), lum(b)
    return (max(x, y) + 0.05) / (min(x, y) + 0.05)


def variables(style, theme, accent):
    own, dark_bg, light_bg, shift = STYLES[style]
    light = theme == "light"
    bg = light_bg if light else dark_bg
    h, l, s = colorsys.rgb_to_hls(*rgb(accent or own))
    h *= 360
    step = -0.02 if lum(bg) > 0.5 else 0.02
    steps = 0
    while steps < 40 and contrast(hsl_hex(h, s, l), bg) < (4.5 if light else 5.5):
        l = min(1, max(0, l + step))
        steps += 1
    brass = hsl_hex(h, s, l)
    on = "#ffffff" if contrast("#ffffff", brass) >= contrast("#14121c", brass) else "#14121c"
    return brass, on, hsl_hex(h + shift, min(1, 1.05 * s), l), steps, contrast(brass, bg)


ROWS = [
    ("lueur", "dark", None),
    ("lueur", "light", "#a78bfa"),
    ("lueur", "dark", "#1a0b2e"),
    ("lueur", "dark", "#000000"),
    ("aero", "light", None),
    ("aero", "dark", "#4f8cff"),
    ("sobre", "light", "#ffe600"),
    ("sobre", "dark", "#fb7185"),
    ("durnove", "light", "#22d3ee"),
    ("durnove", "dark", "#f472b6"),
]

for style, theme, accent in ROWS:
    brass, on, second, steps, ratio = variables(style, theme, accent)
    print(f'{style} {theme} {accent or "-"} -> {brass} {on} {second}  ({steps} steps, contrast {ratio:.2f})')
