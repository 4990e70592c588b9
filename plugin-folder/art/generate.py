#!/usr/bin/env python3
"""Writes every SVG source of the plugin's pictures, plus the list of PNGs to
render from them (renders.txt, read by ../render.sh).

The pictures are generated rather than drawn one by one so that the 46 key
pictures stay one consistent design: change a colour or a measure here, run
this script and ../render.sh, and commit the SVGs and PNGs together.

Design rules the key pictures follow, because an operator reads them on a
physical key in the middle of a live show:
  * one hue per layer, in a band across the top with the layer number in it,
    so the layer is known without the title and without relying on colour;
  * tally in the broadcast convention: the whole key lights green with a
    "PVW" tag in preview and red with a "LIVE" tag when live;
  * the host writes the shot title over the lower part of the picture, so
    everything below the band stays plain;
  * Clear Layer keys show an empty, crossed frame and a hatched body; keys
    whose shot does not exist are grey, outlined with dashes, with a "no" sign.

Usage: generate.py [--out DIR]   (default: the folder this script is in)
"""

import argparse
import math
import os

SIZE = 144
FONT = "DejaVu Sans"
FONT_CONDENSED = "DejaVu Sans Condensed"

INK = "#0e1013"
WHITE = "#ffffff"

# Hues picked to stay apart for the common colour-vision deficiencies as well:
# blue / orange / pink / yellow / cyan differ in lightness as much as in hue,
# and none is the green or red reserved for tally. The number in the band
# carries the layer for everyone else.
LAYER_COLOURS = {
    1: "#3b82f6",
    2: "#ff8a1e",
    3: "#e46ad0",
    4: "#f5d90a",
    5: "#22d3ee",
}

PREVIEW_BRIGHT = "#2fdc5f"
PREVIEW_BODY = "#17883c"
LIVE_BRIGHT = "#ff3b30"
LIVE_BODY = "#a8121a"

GREY_BAND = "#3a3d42"
GREY_BODY = "#1a1b1e"
GREY_LINE = "#747a82"
GREY_TEXT = "#9aa0a7"
# A toggle whose state is unknown: darker than its OFF picture in every part.
UNKNOWN_BODY = "#101113"
UNKNOWN_LINE = "#3c4046"

BAND_HEIGHT = 50
# Live has the heavier frame: the key that is on air should be the loudest.
TALLY_FRAME = {"preview": 8, "live": 11}


def mix(colour, other, amount):
    """Blends `amount` of `colour` into `other` (both "#rrggbb")."""
    a = [int(colour[i:i + 2], 16) for i in (1, 3, 5)]
    b = [int(other[i:i + 2], 16) for i in (1, 3, 5)]
    return "#" + "".join(f"{round(x * amount + y * (1 - amount)):02x}" for x, y in zip(a, b))


def svg(width, height, body, view=None):
    view = view or f"0 0 {width} {height}"
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="{view}">\n{body}</svg>\n')


def text(x, y, content, size, fill, anchor="middle", family=FONT, weight="bold", extra=""):
    return (f'  <text x="{x}" y="{y}" font-family="{family}" font-weight="{weight}" '
            f'font-size="{size}" fill="{fill}" text-anchor="{anchor}"{extra}>{content}</text>\n')


# ---------------------------------------------------------------------------
# Shot keys

def picture_glyph(x, y, colour, scale=1.0):
    """A framed picture with a hill and a sun: "a shot"."""
    return (f'  <g transform="translate({x} {y}) scale({scale})">\n'
            f'    <rect x="2" y="2" width="32" height="24" rx="3" fill="none" stroke="{colour}" stroke-width="4"/>\n'
            f'    <path d="M6 23 L15 12 L21 19 L25 15 L31 23 Z" fill="{colour}"/>\n'
            f'    <circle cx="26" cy="9" r="3" fill="{colour}"/>\n'
            f'  </g>\n')


def clear_glyph(x, y, colour, scale=1.0):
    """An empty frame crossed out: "nothing on this layer"."""
    return (f'  <g transform="translate({x} {y}) scale({scale})">\n'
            f'    <rect x="2" y="2" width="32" height="24" rx="3" fill="none" stroke="{colour}" stroke-width="4"/>\n'
            f'    <path d="M7 7 L29 21 M29 7 L7 21" stroke="{colour}" stroke-width="4" stroke-linecap="round"/>\n'
            f'  </g>\n')


def layer_number(layer, colour):
    # Everything in the band keeps 14 px from the edges, clear of the
    # heaviest tally frame.
    return text(28, 42, str(layer), 35, colour)


def no_sign(cx, cy, radius, colour, width):
    offset = radius / math.sqrt(2)
    return (f'  <circle cx="{cx}" cy="{cy}" r="{radius}" fill="none" stroke="{colour}" stroke-width="{width}"/>\n'
            f'  <path d="M{cx - offset:.1f} {cy - offset:.1f} L{cx + offset:.1f} {cy + offset:.1f}" '
            f'stroke="{colour}" stroke-width="{width}"/>\n')


def hatch(pattern_id, colour, opacity):
    return (f'  <defs>\n'
            f'    <pattern id="{pattern_id}" width="14" height="14" patternUnits="userSpaceOnUse" '
            f'patternTransform="rotate(45)">\n'
            f'      <rect width="5" height="14" fill="{colour}" fill-opacity="{opacity}"/>\n'
            f'    </pattern>\n'
            f'  </defs>\n')


def tally_tag(state):
    """The tag at the right of the band. Preview is a dark tag with green
    letters, live a lit red tag with white letters: the two differ in form as
    well as in colour, for those who cannot tell green from red."""
    if state == "preview":
        return (f'  <rect x="80" y="14" width="50" height="29" rx="6" fill="{INK}"/>\n'
                + text(105, 36, "PVW", 20, PREVIEW_BRIGHT, family=FONT_CONDENSED))
    return (f'  <rect x="80.5" y="14.5" width="49" height="28" rx="6" fill="{LIVE_BRIGHT}" '
            f'stroke="{INK}" stroke-width="3"/>\n'
            + text(105, 36, "LIVE", 20, WHITE, family=FONT_CONDENSED))


def shot_picture(layer, kind, state):
    """kind: "shot" or "clear"; state: "plain", "preview" or "live"."""
    colour = LAYER_COLOURS[layer]
    if state == "preview":
        body_fill = PREVIEW_BODY
    elif state == "live":
        body_fill = LIVE_BODY
    elif kind == "clear":
        body_fill = GREY_BODY
    else:
        body_fill = mix(colour, INK, 0.30)

    out = f'  <rect width="{SIZE}" height="{SIZE}" fill="{body_fill}"/>\n'
    if kind == "clear":
        # Stripes across the body say "empty" without competing with the title.
        stripe = colour if state == "plain" else WHITE
        opacity = 0.22 if state == "plain" else 0.13
        out += hatch("empty", stripe, opacity)
        out += f'  <rect y="{BAND_HEIGHT}" width="{SIZE}" height="{SIZE - BAND_HEIGHT}" fill="url(#empty)"/>\n'
    out += f'  <rect width="{SIZE}" height="{BAND_HEIGHT}" fill="{colour}"/>\n'
    out += layer_number(layer, INK)
    glyph = clear_glyph if kind == "clear" else picture_glyph
    out += glyph(44, 14, INK, 0.9)
    if state != "plain":
        out += tally_tag(state)
        bright = PREVIEW_BRIGHT if state == "preview" else LIVE_BRIGHT
        frame = TALLY_FRAME[state]
        out += (f'  <rect x="{frame / 2}" y="{frame / 2}" width="{SIZE - frame}" height="{SIZE - frame}" '
                f'fill="none" stroke="{bright}" stroke-width="{frame}"/>\n')
    return svg(SIZE, SIZE, out)


def unmapped_picture(layer):
    colour = LAYER_COLOURS[layer]
    out = f'  <rect width="{SIZE}" height="{SIZE}" fill="{GREY_BODY}"/>\n'
    out += f'  <rect width="{SIZE}" height="{BAND_HEIGHT}" fill="{GREY_BAND}"/>\n'
    # A thin stripe of the layer's hue keeps the key tied to its layer while
    # the rest of it says "nothing here".
    out += f'  <rect y="{BAND_HEIGHT - 5}" width="{SIZE}" height="5" fill="{mix(colour, GREY_BAND, 0.55)}"/>\n'
    out += layer_number(layer, GREY_TEXT)
    out += no_sign(108, 27, 14, GREY_TEXT, 5)
    out += (f'  <rect x="8" y="{BAND_HEIGHT + 8}" width="{SIZE - 16}" height="{SIZE - BAND_HEIGHT - 16}" '
            f'rx="8" fill="none" stroke="{GREY_LINE}" stroke-width="3" stroke-dasharray="10 7"/>\n')
    return svg(SIZE, SIZE, out)


# ---------------------------------------------------------------------------
# Toggle keys

def broadcast_icon(colour, lit):
    cx, cy = 72, 50
    out = (f'  <circle cx="{cx}" cy="{cy}" r="8" fill="{colour}"/>\n'
           f'  <path d="M{cx} {cy + 4} L{cx - 15} {cy + 46} M{cx} {cy + 4} L{cx + 15} {cy + 46} '
           f'M{cx - 9} {cy + 26} L{cx + 9} {cy + 26}" stroke="{colour}" stroke-width="6" '
           f'stroke-linecap="round" fill="none"/>\n')
    for radius in (20, 33):
        if not lit and radius == 33:
            continue
        angle = math.radians(40)
        dx, dy = radius * math.cos(angle), radius * math.sin(angle)
        for side in (1, -1):
            sweep = 1 if side == 1 else 0
            out += (f'  <path d="M{cx + side * dx:.1f} {cy - dy:.1f} A{radius} {radius} 0 0 {sweep} '
                    f'{cx + side * dx:.1f} {cy + dy:.1f}" stroke="{colour}" stroke-width="6" '
                    f'stroke-linecap="round" fill="none"/>\n')
    return out


def record_icon(colour, lit):
    if lit:
        return (f'  <circle cx="72" cy="60" r="38" fill="none" stroke="{colour}" stroke-width="5"/>\n'
                f'  <circle cx="72" cy="60" r="28" fill="{colour}"/>\n')
    return (f'  <circle cx="72" cy="60" r="38" fill="none" stroke="{colour}" stroke-width="5"/>\n'
            f'  <circle cx="72" cy="60" r="28" fill="none" stroke="{colour}" stroke-width="5"/>\n')


def autolive_icon(colour, lit):
    if lit:
        return (f'  <rect x="16" y="26" width="112" height="62" rx="10" fill="{colour}"/>\n'
                + text(72, 70, "AUTO", 36, INK, family=FONT_CONDENSED))
    return (f'  <rect x="18.5" y="28.5" width="107" height="57" rx="9" fill="none" stroke="{colour}" '
            f'stroke-width="5"/>\n'
            + text(72, 70, "AUTO", 36, colour, family=FONT_CONDENSED))


AUTOLIVE_LIT = "#ffb020"

TOGGLES = {
    # name: (icon, lit colour, label when on, label when off)
    "broadcast": (broadcast_icon, LIVE_BRIGHT, "ON AIR", "OFF AIR"),
    "record": (record_icon, LIVE_BRIGHT, "REC", "OFF"),
    "autoLive": (autolive_icon, AUTOLIVE_LIT, "ON", "OFF"),
}


def toggle_picture(name, on):
    icon, lit, on_label, off_label = TOGGLES[name]
    if on:
        out = (f'  <defs>\n'
               f'    <radialGradient id="glow" cx="50%" cy="42%" r="65%">\n'
               f'      <stop offset="0" stop-color="{mix(lit, INK, 0.45)}"/>\n'
               f'      <stop offset="1" stop-color="{mix(lit, INK, 0.12)}"/>\n'
               f'    </radialGradient>\n'
               f'  </defs>\n'
               f'  <rect width="{SIZE}" height="{SIZE}" fill="url(#glow)"/>\n')
        out += icon(lit, True)
        label_ink = INK if lit == AUTOLIVE_LIT else WHITE
        out += f'  <rect x="22" y="104" width="100" height="32" rx="8" fill="{lit}"/>\n'
        out += text(72, 128, on_label, 22, label_ink, family=FONT_CONDENSED)
        half = 3
        out += (f'  <rect x="{half}" y="{half}" width="{SIZE - 2 * half}" height="{SIZE - 2 * half}" '
                f'fill="none" stroke="{lit}" stroke-width="6"/>\n')
    else:
        dim = "#5d6269"
        out = f'  <rect width="{SIZE}" height="{SIZE}" fill="#141517"/>\n'
        out += icon(dim, False)
        out += (f'  <rect x="23.5" y="105.5" width="97" height="29" rx="7" fill="none" stroke="#474c52" '
                f'stroke-width="3"/>\n')
        out += text(72, 128, off_label, 22, GREY_TEXT, family=FONT_CONDENSED)
    return svg(SIZE, SIZE, out)


# ---------------------------------------------------------------------------
# Default key images of the manifest (shown before the plugin paints a key,
# and whenever it sends the empty image: a toggle, go or multishot key while
# Vorlane is not linked, so its state is unknown and a press cannot act).

def default_shot_key():
    out = f'  <rect width="{SIZE}" height="{SIZE}" fill="#1b1e23"/>\n'
    width = SIZE / 5
    for index, layer in enumerate(sorted(LAYER_COLOURS)):
        out += (f'  <rect x="{index * width:.1f}" width="{width + 0.5:.1f}" height="{BAND_HEIGHT}" '
                f'fill="{LAYER_COLOURS[layer]}"/>\n')
    out += picture_glyph(41, 68, "#d8dce1", 1.75)
    return svg(SIZE, SIZE, out)


def multishot_plain_picture():
    """Linked, with the key's shots neither all in preview nor all live: its
    five layer bars on a plain body."""
    out = f'  <rect width="{SIZE}" height="{SIZE}" fill="#1b1e23"/>\n'
    for index, layer in enumerate(sorted(LAYER_COLOURS)):
        y = 14 + index * 24
        out += f'  <rect x="14" y="{y}" width="116" height="18" rx="4" fill="{LAYER_COLOURS[layer]}"/>\n'
        out += text(28, y + 15, str(layer), 16, INK)
    return svg(SIZE, SIZE, out)


def go_plain_picture():
    """Linked, with nothing waiting in preview: a press would change nothing
    on air."""
    out = f'  <rect width="{SIZE}" height="{SIZE}" fill="#1b1e23"/>\n'
    out += f'  <rect x="16" y="18" width="38" height="28" rx="5" fill="{PREVIEW_BRIGHT}"/>\n'
    out += f'  <rect x="90" y="18" width="38" height="28" rx="5" fill="{LIVE_BRIGHT}"/>\n'
    out += (f'  <path d="M60 32 L80 32 M73 24 L82 32 L73 40" stroke="{WHITE}" stroke-width="5" '
            f'stroke-linecap="round" stroke-linejoin="round" fill="none"/>\n')
    out += text(72, 118, "GO", 58, WHITE)
    return svg(SIZE, SIZE, out)


def unknown_label():
    """The dashed, empty label with a "?" that a key shows where its state
    would be while Vorlane is not linked."""
    return (f'  <rect x="23.5" y="105.5" width="97" height="29" rx="7" fill="none" '
            f'stroke="{UNKNOWN_LINE}" stroke-width="3" stroke-dasharray="8 6"/>\n'
            + text(72, 128, "?", 22, UNKNOWN_LINE, family=FONT_CONDENSED))


def default_multishot_key():
    """Not linked: the layer bars in outline only, nothing that could pass
    for a tally, and the unknown label."""
    out = f'  <rect width="{SIZE}" height="{SIZE}" fill="{UNKNOWN_BODY}"/>\n'
    for index in range(len(LAYER_COLOURS)):
        y = 14 + index * 17
        out += (f'  <rect x="15.5" y="{y + 1.5}" width="113" height="10" rx="3" fill="none" '
                f'stroke="{UNKNOWN_LINE}" stroke-width="3"/>\n')
    return svg(SIZE, SIZE, out + unknown_label())


def default_go_key():
    """Not linked: the go key's arrow in outline only, and the unknown label;
    a press cannot take anything live."""
    out = f'  <rect width="{SIZE}" height="{SIZE}" fill="{UNKNOWN_BODY}"/>\n'
    out += (f'  <rect x="17.5" y="19.5" width="35" height="25" rx="5" fill="none" '
            f'stroke="{UNKNOWN_LINE}" stroke-width="3"/>\n')
    out += (f'  <rect x="91.5" y="19.5" width="35" height="25" rx="5" fill="none" '
            f'stroke="{UNKNOWN_LINE}" stroke-width="3"/>\n')
    out += (f'  <path d="M60 32 L80 32 M73 24 L82 32 L73 40" stroke="{UNKNOWN_LINE}" stroke-width="5" '
            f'stroke-linecap="round" stroke-linejoin="round" fill="none"/>\n')
    out += text(72, 88, "GO", 34, UNKNOWN_LINE)
    return svg(SIZE, SIZE, out + unknown_label())


def default_toggle_key(name):
    """The toggle's outline, darker than its OFF picture, with a dashed,
    empty label: the state is unknown (Vorlane is not linked), and a key that
    looked brighter than OFF would be read as "on" in the middle of a show."""
    icon = TOGGLES[name][0]
    out = f'  <rect width="{SIZE}" height="{SIZE}" fill="{UNKNOWN_BODY}"/>\n'
    out += icon(UNKNOWN_LINE, False)
    return svg(SIZE, SIZE, out + unknown_label())


# ---------------------------------------------------------------------------
# Pictures of go and multishot keys, which the plugin paints while Vorlane is
# linked; otherwise they show their default picture above.

def go_ready_picture():
    """Something waits in preview to be taken: the go key lights green, with
    the same frame as a shot key in preview, and says what a press does."""
    frame = TALLY_FRAME["preview"]
    out = (f'  <defs>\n'
           f'    <radialGradient id="glow" cx="50%" cy="45%" r="65%">\n'
           f'      <stop offset="0" stop-color="{mix(PREVIEW_BRIGHT, INK, 0.55)}"/>\n'
           f'      <stop offset="1" stop-color="{PREVIEW_BODY}"/>\n'
           f'    </radialGradient>\n'
           f'  </defs>\n'
           f'  <rect width="{SIZE}" height="{SIZE}" fill="url(#glow)"/>\n')
    out += f'  <rect x="16" y="18" width="38" height="28" rx="5" fill="{PREVIEW_BRIGHT}" stroke="{INK}" stroke-width="3"/>\n'
    out += f'  <rect x="90" y="18" width="38" height="28" rx="5" fill="{LIVE_BRIGHT}" stroke="{INK}" stroke-width="3"/>\n'
    out += (f'  <path d="M60 32 L80 32 M73 24 L82 32 L73 40" stroke="{WHITE}" stroke-width="5" '
            f'stroke-linecap="round" stroke-linejoin="round" fill="none"/>\n')
    out += text(72, 118, "GO", 58, WHITE)
    out += (f'  <rect x="{frame / 2}" y="{frame / 2}" width="{SIZE - frame}" height="{SIZE - frame}" '
            f'fill="none" stroke="{PREVIEW_BRIGHT}" stroke-width="{frame}"/>\n')
    return svg(SIZE, SIZE, out)


def multishot_picture(state):
    """All the key's shots are in preview (green, "PVW") or all live (red,
    "LIVE"): the five layer bars of the default picture on a tally body."""
    body = PREVIEW_BODY if state == "preview" else LIVE_BODY
    bright = PREVIEW_BRIGHT if state == "preview" else LIVE_BRIGHT
    out = f'  <rect width="{SIZE}" height="{SIZE}" fill="{body}"/>\n'
    for index, layer in enumerate(sorted(LAYER_COLOURS)):
        y = 16 + index * 16
        out += f'  <rect x="16" y="{y}" width="56" height="12" rx="3" fill="{LAYER_COLOURS[layer]}"/>\n'
    out += (f'  <g transform="translate(-2 70)">\n{tally_tag(state)}  </g>\n')
    frame = TALLY_FRAME[state]
    out += (f'  <rect x="{frame / 2}" y="{frame / 2}" width="{SIZE - frame}" height="{SIZE - frame}" '
            f'fill="none" stroke="{bright}" stroke-width="{frame}"/>\n')
    return svg(SIZE, SIZE, out)


# ---------------------------------------------------------------------------
# Icons of the host's action list and category: plain white line art on a
# transparent background, drawn on a 20-unit grid so they stay sharp at 20 px.

ICON_INK = "#ffffff"


def icon_svg(body):
    return svg(20, 20, body, "0 0 20 20")


def action_icons():
    def line(width=1.8):
        return (f'stroke="{ICON_INK}" stroke-width="{width}" fill="none" '
                f'stroke-linecap="round" stroke-linejoin="round"')
    stroke = line()
    return {
        "shot": icon_svg(f'  <rect x="2" y="4" width="16" height="12" rx="1.5" {stroke}/>\n'
                         f'  <path d="M4.5 14 L8.5 9 L11.5 12 L13 10.5 L15.5 14 Z" fill="{ICON_INK}"/>\n'),
        "multishot": icon_svg(f'  <rect x="1.5" y="7.5" width="12" height="9" rx="1.2" {stroke}/>\n'
                              f'  <path d="M4.5 5 L16 5 L16 13 M7.5 2.5 L18.5 2.5 L18.5 10" {stroke}/>\n'),
        "go": icon_svg(f'  <path d="M3 10 L14 10 M10 5.5 L15 10 L10 14.5" {line(2.2)}/>\n'
                       f'  <path d="M17.5 4 L17.5 16" {line(2.2)}/>\n'),
        "broadcast": icon_svg(f'  <circle cx="10" cy="10" r="2.2" fill="{ICON_INK}"/>\n'
                              f'  <path d="M6.3 6.3 A5.2 5.2 0 0 0 6.3 13.7 M13.7 6.3 A5.2 5.2 0 0 1 13.7 13.7 '
                              f'M3.6 3.6 A9 9 0 0 0 3.6 16.4 M16.4 3.6 A9 9 0 0 1 16.4 16.4" {stroke}/>\n'),
        "record": icon_svg(f'  <circle cx="10" cy="10" r="8" {stroke}/>\n'
                           f'  <circle cx="10" cy="10" r="4.5" fill="{ICON_INK}"/>\n'),
        "autoLive": icon_svg(f'  <rect x="1.5" y="3.5" width="17" height="13" rx="2" {stroke}/>\n'
                             + text(10, 14.6, "A", 11, ICON_INK)),
    }


def category_icon():
    stroke = f'stroke="{ICON_INK}" stroke-width="1.8" fill="none" stroke-linejoin="round"'
    # A picture frame with a tally lamp on its corner.
    return svg(28, 28, f'  <rect x="3" y="7" width="20" height="15" rx="2" {stroke}/>\n'
                       f'  <path d="M6.5 19 L11 13.5 L14.5 17 L16.5 15 L19.5 19 Z" fill="{ICON_INK}"/>\n'
                       f'  <circle cx="22" cy="7" r="4.2" fill="{ICON_INK}"/>\n', "0 0 28 28")


def plugin_icon():
    size = 256
    out = (f'  <rect x="8" y="8" width="240" height="240" rx="44" fill="#15181d"/>\n'
           f'  <rect x="8" y="8" width="240" height="240" rx="44" fill="none" stroke="#2c3139" stroke-width="4"/>\n')
    # Three by three keys: the five layer hues, one key in preview, one live.
    keys = [1, 2, 3, "preview", 4, 5, 1, "live", 2]
    for index, what in enumerate(keys):
        row, column = divmod(index, 3)
        x, y = 36 + column * 66, 36 + row * 66
        if what == "preview":
            out += f'  <rect x="{x}" y="{y}" width="52" height="52" rx="10" fill="{PREVIEW_BODY}"/>\n'
            out += (f'  <rect x="{x + 3}" y="{y + 3}" width="46" height="46" rx="8" fill="none" '
                    f'stroke="{PREVIEW_BRIGHT}" stroke-width="6"/>\n')
        elif what == "live":
            out += f'  <rect x="{x}" y="{y}" width="52" height="52" rx="10" fill="{LIVE_BODY}"/>\n'
            out += (f'  <rect x="{x + 3}" y="{y + 3}" width="46" height="46" rx="8" fill="none" '
                    f'stroke="{LIVE_BRIGHT}" stroke-width="6"/>\n')
        else:
            colour = LAYER_COLOURS[what]
            out += f'  <rect x="{x}" y="{y}" width="52" height="52" rx="10" fill="{mix(colour, INK, 0.35)}"/>\n'
            out += f'  <path d="M{x} {y + 16} L{x} {y + 10} A10 10 0 0 1 {x + 10} {y} L{x + 42} {y} ' \
                   f'A10 10 0 0 1 {x + 52} {y + 10} L{x + 52} {y + 16} Z" fill="{colour}"/>\n'
    return svg(size, size, out)


# ---------------------------------------------------------------------------

def pictures():
    """Yields (svg name, svg text, [(png name, pixel size), ...])."""
    key = lambda name: [(f"{name}@2x.png", SIZE)]
    for layer in LAYER_COLOURS:
        yield f"unmappedLayer{layer}.svg", unmapped_picture(layer), key(f"unmappedLayer{layer}")
    for kind, stem in (("clear", "clearLayer"), ("shot", "layer")):
        for layer in LAYER_COLOURS:
            for state, suffix in (("plain", ""), ("preview", "Preview"), ("live", "Live")):
                name = f"{stem}{layer}{suffix}"
                yield f"{name}.svg", shot_picture(layer, kind, state), key(name)
    for name in TOGGLES:
        on_name = "autoLiveImage" if name == "autoLive" else f"{name}Image"
        yield f"{on_name}.svg", toggle_picture(name, True), key(on_name)
        yield f"{on_name}OFF.svg", toggle_picture(name, False), key(f"{on_name}OFF")
    yield "goImage.svg", go_plain_picture(), key("goImage")
    yield "goImageReady.svg", go_ready_picture(), key("goImageReady")
    yield "multishotImage.svg", multishot_plain_picture(), key("multishotImage")
    yield "multishotImagePreview.svg", multishot_picture("preview"), key("multishotImagePreview")
    yield "multishotImageLive.svg", multishot_picture("live"), key("multishotImageLive")

    pair = lambda name, size: [(f"{name}.png", size), (f"{name}@2x.png", 2 * size)]
    defaults = {
        "shot": default_shot_key(),
        "multishot": default_multishot_key(),
        "go": default_go_key(),
        "broadcast": default_toggle_key("broadcast"),
        "record": default_toggle_key("record"),
        "autoLive": default_toggle_key("autoLive"),
    }
    for action, picture in defaults.items():
        yield f"{action}Key.svg", picture, pair(f"{action}Key", 72)
    for action, icon in action_icons().items():
        yield f"{action}ActionIcon.svg", icon, pair(f"{action}ActionIcon", 20)
    yield "categoryIcon.svg", category_icon(), pair("categoryIcon", 28)
    yield "pluginIcon.svg", plugin_icon(), pair("pluginIcon", 256)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.dirname(os.path.abspath(__file__)))
    out = parser.parse_args().out
    os.makedirs(out, exist_ok=True)
    lines = []
    for name, content, renders in pictures():
        with open(os.path.join(out, name), "w", encoding="utf-8", newline="\n") as file:
            file.write(content)
        lines += [f"{name} {png} {size}" for png, size in renders]
    with open(os.path.join(out, "renders.txt"), "w", encoding="utf-8", newline="\n") as file:
        file.write("# svg png size (written by generate.py, read by ../render.sh)\n")
        file.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
