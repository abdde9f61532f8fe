#!/usr/bin/env python3
"""Writes the desk's icons as SVG files into src/resources/icon/.

Every icon is drawn on a 24 x 24 grid (the application icon on 64 x 64) with filled shapes in
mid-tone colours and darker outlines, so it reads on the light toolbar and dialogs as well as on
the dark context menus. The "-white" variants sit on coloured pads.

Run from anywhere: python3 tools/make_icons.py
"""
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "src", "resources", "icon")

BLUE, BLUE_DARK, BLUE_LIGHT, BLUE_PALE = "#2f80ed", "#1a4f96", "#6aa5f0", "#a9c8f5"
GREEN, GREEN_DARK = "#30a46c", "#1d6b45"
RED, RED_DARK = "#e5484d", "#9b2c2f"
AMBER, AMBER_DARK, AMBER_LIGHT = "#f2a900", "#8a5a00", "#ffc53d"
TEAL = "#12a594"
SLATE, SLATE_DARK, SLATE_LIGHT = "#8b98a5", "#4a5560", "#dfe5eb"
INK = "#1f2933"
LETTER = "#5aa0ff"


def svg(body, size=24):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" '
            f'viewBox="0 0 {size} {size}">\n{body}\n</svg>\n')


def gear(fill, stroke, teeth=8, outer=10.5, inner=8.0, hole=3.2, cx=12.0, cy=12.0):
    points = []
    step = 2 * math.pi / teeth
    for i in range(teeth):
        a = i * step - math.pi / 2
        # each tooth: flat top spanning ~40 % of the pitch, sloped flanks down to the root
        for da, r in ((-0.30, inner), (-0.18, outer), (0.18, outer), (0.30, inner)):
            points.append((cx + r * math.cos(a + da * step * 1.6), cy + r * math.sin(a + da * step * 1.6)))
    d = "M" + " L".join(f"{x:.2f} {y:.2f}" for x, y in points) + " Z"
    d += f" M{cx + hole:.2f} {cy:.2f} A{hole} {hole} 0 1 0 {cx - hole:.2f} {cy:.2f} A{hole} {hole} 0 1 0 {cx + hole:.2f} {cy:.2f} Z"
    stroke_attr = f' stroke="{stroke}" stroke-width="0.9" stroke-linejoin="round"' if stroke else ""
    return f'<path d="{d}" fill="{fill}" fill-rule="evenodd"{stroke_attr}/>'


def loop(colour):
    return (f'<path d="M4.5 12.5V10a3.5 3.5 0 0 1 3.5-3.5h8" fill="none" stroke="{colour}" stroke-width="2.4" '
            f'stroke-linecap="round"/>\n'
            f'<polygon points="15.5,2.8 20.5,6.5 15.5,10.2" fill="{colour}" stroke="{colour}" stroke-width="1" stroke-linejoin="round"/>\n'
            f'<path d="M19.5 11.5V14a3.5 3.5 0 0 1-3.5 3.5H8" fill="none" stroke="{colour}" stroke-width="2.4" '
            f'stroke-linecap="round"/>\n'
            f'<polygon points="8.5,13.8 3.5,17.5 8.5,21.2" fill="{colour}" stroke="{colour}" stroke-width="1" stroke-linejoin="round"/>')


def pencil(x_offset=0.0, y_offset=0.0):
    t = lambda x, y: f"{x + x_offset:.1f},{y + y_offset:.1f}"
    body = " ".join(t(*p) for p in ((12.6, 21.4), (13.4, 17.9), (19.9, 11.4), (22.6, 14.1), (16.1, 20.6)))
    tip = " ".join(t(*p) for p in ((12.6, 21.4), (13.4, 17.9), (16.1, 20.6)))
    return (f'<polygon points="{body}" fill="{AMBER}" stroke="{AMBER_DARK}" stroke-width="0.9" stroke-linejoin="round"/>\n'
            f'<polygon points="{tip}" fill="#f6e7c8" stroke="{AMBER_DARK}" stroke-width="0.9" stroke-linejoin="round"/>')


def letters(top, bottom):
    def glyph(kind, y):
        w = 1.9
        s = f'fill="none" stroke="{LETTER}" stroke-width="{w}" stroke-linecap="round" stroke-linejoin="round"'
        if kind == "A":
            return f'<path d="M2.8 {y + 7.5}L5.5 {y}L8.2 {y + 7.5}M3.8 {y + 5}H7.2" {s}/>'
        if kind == "Z":
            return f'<path d="M3 {y}H8L3 {y + 7.5}H8" {s}/>'
        if kind == "0":
            return f'<ellipse cx="5.5" cy="{y + 3.75}" rx="2.5" ry="3.75" {s}/>'
        if kind == "x":
            return f'<path d="M3 {y + 1.5}L8 {y + 7.5}M8 {y + 1.5}L3 {y + 7.5}" {s}/>'
        raise ValueError(kind)
    arrow = (f'<path d="M16.5 3.5V18" stroke="{GREEN}" stroke-width="2.4" stroke-linecap="round"/>\n'
             f'<polygon points="12.5,15.5 16.5,21.5 20.5,15.5" fill="{GREEN}" stroke="{GREEN}" stroke-width="1" stroke-linejoin="round"/>')
    return glyph(top, 2.5) + "\n" + glyph(bottom, 14) + "\n" + arrow


def tray_with_arrow(arrow_points, arrow_fill, arrow_stroke):
    return (f'<path d="M3.5 13.5V19a1.5 1.5 0 0 0 1.5 1.5h14a1.5 1.5 0 0 0 1.5-1.5v-5.5" fill="none" '
            f'stroke="{SLATE}" stroke-width="2.4" stroke-linecap="round" stroke-linejoin="round"/>\n'
            f'<polygon points="{arrow_points}" fill="{arrow_fill}" stroke="{arrow_stroke}" stroke-width="1" stroke-linejoin="round"/>')


def eye(open_):
    white, iris = ("#ffffff", BLUE) if open_ else ("#c9d1d9", SLATE)
    body = (f'<path d="M1.8 12C4.4 7.4 7.9 5 12 5s7.6 2.4 10.2 7c-2.6 4.6-6.1 7-10.2 7S4.4 16.6 1.8 12Z" '
            f'fill="{white}" stroke="{INK}" stroke-width="1.4" stroke-linejoin="round"/>\n'
            f'<circle cx="12" cy="12" r="4.1" fill="{iris}"/>\n'
            f'<circle cx="12" cy="12" r="1.9" fill="{INK}"/>\n'
            f'<circle cx="13.3" cy="10.7" r="0.8" fill="#ffffff"/>')
    if not open_:
        body += (f'\n<path d="M4 3.5L20 20.5" stroke="#ffffff" stroke-width="4" stroke-linecap="round"/>'
                 f'\n<path d="M4 3.5L20 20.5" stroke="{RED}" stroke-width="2.2" stroke-linecap="round"/>')
    return body


def plus_badge(cx, cy, r=5.2):
    return (f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{GREEN}" stroke="#ffffff" stroke-width="1"/>\n'
            f'<path d="M{cx} {cy - 2.8}V{cy + 2.8}M{cx - 2.8} {cy}H{cx + 2.8}" stroke="#ffffff" stroke-width="1.9" '
            f'stroke-linecap="round"/>')


def app_icon():
    colours = ["#2f80ed", "#30a46c", "#f2a900", "#8e4ec6", "#e5484d", "#12a594", "#f76b15", "#2f80ed", "#30a46c"]
    pads = []
    for i, c in enumerate(colours):
        x = 9 + (i % 3) * 16
        y = 9 + (i // 3) * 16
        pads.append(f'<rect x="{x}" y="{y}" width="14" height="14" rx="3" fill="{c}"/>')
    # the centre pad is on air: a glow ring and a play sign
    on_air = ('<rect x="23" y="23" width="18" height="18" rx="5" fill="none" stroke="#ffd7d8" stroke-width="2"/>\n'
              '<polygon points="29.5,27.5 36.5,32 29.5,36.5" fill="#ffffff"/>')
    return svg('<rect x="2" y="2" width="60" height="60" rx="12" fill="#18202b" stroke="#0b0f14" stroke-width="1.5"/>\n'
               + "\n".join(pads) + "\n" + on_air, 64)


ICONS = {
    "app-icon": app_icon(),
    "about": svg(f'<circle cx="12" cy="12" r="10" fill="{BLUE}" stroke="{BLUE_DARK}" stroke-width="1.2"/>\n'
                 '<circle cx="12" cy="7.3" r="1.5" fill="#ffffff"/>\n'
                 '<rect x="10.8" y="10" width="2.4" height="8" rx="1.2" fill="#ffffff"/>'),
    "add": svg(f'<path d="M10 3.5h4v6.5h6.5v4H14v6.5h-4V14H3.5v-4H10Z" fill="{GREEN}" stroke="{GREEN_DARK}" '
               'stroke-width="1.2" stroke-linejoin="round"/>'),
    "remove": svg(f'<path d="M3.5 10h17v4h-17Z" fill="{RED}" stroke="{RED_DARK}" stroke-width="1.2" stroke-linejoin="round"/>'),
    "plus": svg(f'<circle cx="12" cy="12" r="10" fill="{GREEN}" stroke="{GREEN_DARK}" stroke-width="1.2"/>\n'
                '<path d="M12 6.5v11M6.5 12h11" stroke="#ffffff" stroke-width="2.6" stroke-linecap="round"/>'),
    "board-close": svg(f'<path d="M1.5 20L4 7.2A2 2 0 0 1 6 5.5h9A2 2 0 0 1 17 7.2L19.5 20Z" fill="{SLATE}" '
                       f'stroke="{SLATE_DARK}" stroke-width="1.2" stroke-linejoin="round"/>\n'
                       f'<path d="M1 20.5h22" stroke="{SLATE_DARK}" stroke-width="1.2" stroke-linecap="round"/>\n'
                       f'<circle cx="17.5" cy="16.5" r="5.5" fill="{RED}" stroke="#ffffff" stroke-width="1"/>\n'
                       '<path d="M15.3 14.3l4.4 4.4M19.7 14.3l-4.4 4.4" stroke="#ffffff" stroke-width="1.8" stroke-linecap="round"/>'),
    "color-picker": svg('<path d="M12 2.5a9.5 9.5 0 1 0 0 19c1.4 0 2.1-.8 2.1-1.9 0-.5-.2-1-.5-1.3-.3-.4-.5-.8-.5-1.3 '
                        '0-1 .8-1.9 1.9-1.9h2.2a4.3 4.3 0 0 0 4.3-4.3C21.5 6.3 17.3 2.5 12 2.5Z" fill="#f3e3c3" '
                        'stroke="#7a5c2e" stroke-width="1.2" stroke-linejoin="round"/>\n'
                        f'<circle cx="6.8" cy="12" r="1.8" fill="{RED}"/>\n'
                        f'<circle cx="8.6" cy="7.3" r="1.8" fill="{AMBER}"/>\n'
                        f'<circle cx="13.6" cy="6" r="1.8" fill="{GREEN}"/>\n'
                        f'<circle cx="17.6" cy="9.2" r="1.8" fill="{BLUE}"/>'),
    "delete": svg(f'<path d="M9 5V3.6A1 1 0 0 1 10 2.6h4a1 1 0 0 1 1 1V5" fill="none" stroke="{RED_DARK}" stroke-width="1.4"/>\n'
                  f'<rect x="3.5" y="5" width="17" height="2.8" rx="1.2" fill="{RED}" stroke="{RED_DARK}" stroke-width="1.1"/>\n'
                  f'<path d="M5.8 9h12.4l-1.1 11.4a1.6 1.6 0 0 1-1.6 1.4H8.5a1.6 1.6 0 0 1-1.6-1.4Z" fill="{RED}" '
                  f'stroke="{RED_DARK}" stroke-width="1.1" stroke-linejoin="round"/>\n'
                  '<path d="M10 11.5v7.5M14 11.5v7.5" stroke="#ffffff" stroke-width="1.5" stroke-linecap="round"/>'),
    "duplicate": svg(f'<rect x="2.5" y="2.5" width="12.5" height="14.5" rx="2" fill="{BLUE_PALE}" stroke="{BLUE_DARK}" stroke-width="1.2"/>\n'
                     f'<rect x="8.5" y="7" width="12.5" height="14.5" rx="2" fill="{BLUE}" stroke="{BLUE_DARK}" stroke-width="1.2"/>\n'
                     '<path d="M14.75 11v6.5M11.5 14.25H18" stroke="#ffffff" stroke-width="1.8" stroke-linecap="round"/>'),
    "edit-Video": svg(f'<rect x="1.5" y="4" width="15" height="12.5" rx="1.6" fill="#3b4754" stroke="{INK}" stroke-width="1.1"/>\n'
                      + "\n".join(f'<rect x="{x}" y="{y}" width="1.8" height="1.6" rx="0.3" fill="#ffffff"/>'
                                  for x in (3.2, 6.6, 10, 13.4) for y in (5.2, 13.7)) + "\n"
                      f'<rect x="3.3" y="7.6" width="11.4" height="5.3" rx="0.6" fill="{BLUE_LIGHT}"/>\n' + pencil()),
    "expand-toolbar": svg(f'<path d="M4.5 12h15" stroke="{SLATE}" stroke-width="1.6" stroke-linecap="round" stroke-dasharray="0.1 3"/>\n'
                          f'<polygon points="12,1.8 17.5,7.3 14,7.3 14,10 10,10 10,7.3 6.5,7.3" fill="{BLUE}" stroke="{BLUE_DARK}" '
                          'stroke-width="1" stroke-linejoin="round"/>\n'
                          f'<polygon points="12,22.2 17.5,16.7 14,16.7 14,14 10,14 10,16.7 6.5,16.7" fill="{BLUE}" stroke="{BLUE_DARK}" '
                          'stroke-width="1" stroke-linejoin="round"/>'),
    "export": svg(tray_with_arrow("12,2 17.5,7.8 14,7.8 14,15 10,15 10,7.8 6.5,7.8", "#f76b15", "#9a3d07")),
    "import": svg(tray_with_arrow("12,16.5 17.5,10.7 14,10.7 14,2.5 10,2.5 10,10.7 6.5,10.7", BLUE, BLUE_DARK)),
    "eye": svg(eye(True)),
    "eye-off": svg(eye(False)),
    "folder-open": svg(f'<path d="M2.5 19V5.3a1 1 0 0 1 1-1H9l2 2.2h8.3a1 1 0 0 1 1 1V10" fill="#d68f00" stroke="{AMBER_DARK}" '
                       'stroke-width="1.1" stroke-linejoin="round"/>\n'
                       f'<path d="M2.5 19.5L5.6 10.5h17L19.4 19.5Z" fill="{AMBER_LIGHT}" stroke="{AMBER_DARK}" stroke-width="1.1" '
                       'stroke-linejoin="round"/>'),
    "loop": svg(loop(TEAL)),
    "loop-white": svg(loop("#ffffff")),
    "playlist-add": svg("\n".join(f'<rect x="2.5" y="{y}" width="{w}" height="2.4" rx="1.2" fill="{SLATE}"/>'
                                  for y, w in ((4, 14), (9, 14), (14, 8)))
                        + f'\n<polygon points="3,18.6 7.2,20.8 3,23" fill="{SLATE}"/>\n' + plus_badge(17.5, 16.5)),
    "preset-manager": svg(f'<polygon points="12,11 21.5,16 12,21 2.5,16" fill="{BLUE_PALE}" stroke="{BLUE_DARK}" stroke-width="1.1" stroke-linejoin="round"/>\n'
                          f'<polygon points="12,7 21.5,12 12,17 2.5,12" fill="{BLUE_LIGHT}" stroke="{BLUE_DARK}" stroke-width="1.1" stroke-linejoin="round"/>\n'
                          f'<polygon points="12,3 21.5,8 12,13 2.5,8" fill="{BLUE}" stroke="{BLUE_DARK}" stroke-width="1.1" stroke-linejoin="round"/>'),
    "rename": svg(f'<rect x="1.5" y="6" width="16" height="10" rx="2" fill="#ffffff" stroke="{SLATE_DARK}" stroke-width="1.2"/>\n'
                  f'<path d="M5 8.5v5M4 8.5h2M4 13.5h2" stroke="{INK}" stroke-width="1.1" stroke-linecap="round"/>\n'
                  f'<path d="M8 13h4.5" stroke="{SLATE}" stroke-width="1.6" stroke-linecap="round"/>\n' + pencil(-0.5, -0.5)),
    "save": svg(f'<path d="M4 2.5h12.6l4.9 4.9V20a1.5 1.5 0 0 1-1.5 1.5H4A1.5 1.5 0 0 1 2.5 20V4A1.5 1.5 0 0 1 4 2.5Z" fill="{BLUE}" '
                f'stroke="{BLUE_DARK}" stroke-width="1.2" stroke-linejoin="round"/>\n'
                f'<rect x="6.5" y="2.5" width="9.5" height="6.2" fill="{SLATE_LIGHT}" stroke="{BLUE_DARK}" stroke-width="1"/>\n'
                f'<rect x="12.5" y="3.7" width="2.2" height="3.8" fill="{BLUE_DARK}"/>\n'
                f'<rect x="5.5" y="12.5" width="13" height="9" rx="1" fill="#ffffff" stroke="{BLUE_DARK}" stroke-width="0.8"/>\n'
                f'<path d="M8 15.5h8M8 18.3h8" stroke="{SLATE}" stroke-width="1.1" stroke-linecap="round"/>'),
    "screen": svg(f'<rect x="1.5" y="3" width="21" height="14" rx="1.8" fill="{INK}" stroke="{SLATE_DARK}" stroke-width="1.1"/>\n'
                  f'<rect x="3.2" y="4.7" width="17.6" height="10.6" rx="0.6" fill="{BLUE}"/>\n'
                  f'<path d="M3.2 12.5l4.5-4 3.5 3 3-2.5 6.6 5.3H3.2Z" fill="{BLUE_LIGHT}"/>\n'
                  f'<circle cx="18" cy="7.2" r="1.7" fill="{RED}" stroke="#ffffff" stroke-width="0.7"/>\n'
                  f'<rect x="10.8" y="17" width="2.4" height="3" fill="{SLATE}"/>\n'
                  f'<rect x="7" y="19.8" width="10" height="2" rx="1" fill="{SLATE}" stroke="{SLATE_DARK}" stroke-width="0.6"/>'),
    "settings": svg(gear(SLATE, SLATE_DARK)),
    "settings-white": svg(gear("#ffffff", None)),
    "shortcut": svg(f'<rect x="2.5" y="2.5" width="19" height="19" rx="3.5" fill="{SLATE_LIGHT}" stroke="{SLATE_DARK}" stroke-width="1.2"/>\n'
                    '<rect x="4.5" y="3.8" width="15" height="13.5" rx="2.5" fill="#ffffff"/>\n'
                    f'<polygon points="13.5,5 7.8,12 11.4,12 10.3,16.5 16.2,9.4 12.6,9.4" fill="{AMBER}" stroke="{AMBER_DARK}" '
                    'stroke-width="0.9" stroke-linejoin="round"/>'),
    "view-log": svg(f'<path d="M5.5 2h9l5 5v14a1 1 0 0 1-1 1h-13a1 1 0 0 1-1-1V3a1 1 0 0 1 1-1Z" fill="#ffffff" stroke="{SLATE_DARK}" '
                    'stroke-width="1.2" stroke-linejoin="round"/>\n'
                    f'<path d="M14.5 2v5h5" fill="{SLATE_LIGHT}" stroke="{SLATE_DARK}" stroke-width="1.2" stroke-linejoin="round"/>\n'
                    '<rect x="7" y="9.5" width="10" height="1.8" rx="0.9" fill="#55dd55"/>\n'
                    '<rect x="7" y="13" width="10" height="1.8" rx="0.9" fill="#ff5555"/>\n'
                    '<rect x="7" y="16.5" width="7" height="1.8" rx="0.9" fill="#5599ff"/>'),
    "x": svg(f'<path d="M5.5 5.5l13 13M18.5 5.5l-13 13" stroke="{RED_DARK}" stroke-width="4.2" stroke-linecap="round"/>\n'
             f'<path d="M5.5 5.5l13 13M18.5 5.5l-13 13" stroke="{RED}" stroke-width="2.6" stroke-linecap="round"/>'),
    "a-z": svg(letters("A", "Z")),
    "z-a": svg(letters("Z", "A")),
    "0-x": svg(letters("0", "x")),
    "x-0": svg(letters("x", "0")),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, text in ICONS.items():
        with open(os.path.join(OUT, name + ".svg"), "w", encoding="utf-8") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n' + text)
    print(f"{len(ICONS)} icons written to {os.path.normpath(OUT)}")


if __name__ == "__main__":
    main()
