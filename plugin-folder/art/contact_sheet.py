#!/usr/bin/env python3
"""Writes an HTML contact sheet of the rendered pictures, each key shown at
device size (72 px) and at 144 px with a title drawn over it the way the host
draws titles (white, dark outline), to judge legibility before committing.

Usage: contact_sheet.py OUTPUT.html [--images DIR] [--title-position middle|bottom]
Screenshot it, for example:
  chromium --headless --no-sandbox --disable-gpu --screenshot=sheet.png \
           --window-size=1400,1800 OUTPUT.html
"""

import argparse
import html
import os

HERE = os.path.dirname(os.path.abspath(__file__))

# A title of each shape the plugin sends: two short lines, a name cut in two,
# a Clear Layer title, and none.
SAMPLE_TITLES = {
    "unmapped": "Layer: 3\nIndex: 9",
    "clearLayer": "Clear 3",
    "layer": "Interv\niew...",
}

ROWS = [
    ("Unmapped", [f"unmappedLayer{layer}" for layer in range(1, 6)]),
    *[(f"Layer {layer}", [f"{stem}{layer}{suffix}" for stem in ("layer", "clearLayer")
                          for suffix in ("", "Preview", "Live")]) for layer in range(1, 6)],
    ("Toggles", ["broadcastImage", "broadcastImageOFF", "recordImage", "recordImageOFF",
                 "autoLiveImage", "autoLiveImageOFF"]),
]


# Colour-vision deficiency simulation (full severity, linear RGB), to check
# that layers and tally states stay apart for operators who see colour
# differently.
VISION = {
    "protanopia": "0.152286 1.052583 -0.204868 0 0  0.114503 0.786281 0.099216 0 0 "
                  "-0.003882 -0.048116 1.051998 0 0  0 0 0 1 0",
    "deuteranopia": "0.367322 0.860646 -0.227968 0 0  0.280085 0.672501 0.047413 0 0 "
                    "-0.011820 0.042940 0.968881 0 0  0 0 0 1 0",
    "tritanopia": "1.255528 -0.076749 -0.178779 0 0  -0.078411 0.930809 0.147602 0 0 "
                  "0.004733 0.691367 0.303900 0 0  0 0 0 1 0",
}


def title_for(name):
    for prefix, title in SAMPLE_TITLES.items():
        if name.startswith(prefix):
            return title
    return ""


def key_cell(images, name, size, position, with_title):
    title = html.escape(title_for(name)) if with_title else ""
    return (f'<div class="key" style="width:{size}px;height:{size}px">'
            f'<img src="{images}/{name}@2x.png" width="{size}" height="{size}">'
            f'<span class="title {position}" style="font-size:{size * 0.14:.0f}px">{title}</span></div>')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output")
    parser.add_argument("--images", default=os.path.join(HERE, "..", "Images"))
    parser.add_argument("--title-position", default="bottom", choices=["top", "middle", "bottom"])
    parser.add_argument("--vision", default="normal", choices=["normal", *VISION])
    args = parser.parse_args()
    images = "file://" + os.path.abspath(args.images)
    parts = ["""<!doctype html><meta charset="utf-8"><style>
body{background:#2a2d33;color:#ddd;font:13px sans-serif;margin:12px}
.row{display:flex;gap:10px;align-items:center;margin:0 0 10px}
.label{width:80px}
.key{position:relative;border-radius:10%;overflow:hidden;flex:none}
.key img{display:block}
.title{position:absolute;left:0;right:0;text-align:center;color:#fff;white-space:pre;
 font-family:'DejaVu Sans',sans-serif;line-height:1.15;
 text-shadow:-1px -1px 0 #000,1px -1px 0 #000,-1px 1px 0 #000,1px 1px 0 #000,0 0 3px #000}
.title.top{top:4%}.title.middle{top:50%;transform:translateY(-50%)}.title.bottom{bottom:5%}
.gap{width:24px}
</style>"""]
    if args.vision != "normal":
        parts.append('<svg width="0" height="0"><filter id="vision" color-interpolation-filters="linearRGB">'
                     f'<feColorMatrix type="matrix" values="{VISION[args.vision]}"/></filter></svg>'
                     '<style>body{filter:url(#vision)}</style>')
    for label, names in ROWS:
        row = [f'<div class="row"><div class="label">{label}</div>']
        row += [key_cell(images, name, 144, args.title_position, True) for name in names]
        row.append('<div class="gap"></div>')
        row += [key_cell(images, name, 72, args.title_position, False) for name in names]
        parts.append("".join(row) + "</div>")
    extras = ["shotKey@2x", "multishotKey@2x", "goKey@2x", "broadcastKey@2x", "recordKey@2x",
              "autoLiveKey@2x", "pluginIcon", "categoryIcon@2x", "shotActionIcon@2x",
              "multishotActionIcon@2x", "goActionIcon@2x", "broadcastActionIcon@2x",
              "recordActionIcon@2x", "autoLiveActionIcon@2x"]
    parts.append('<div class="row"><div class="label">Manifest</div>'
                 + "".join(f'<img src="{images}/{name}.png" style="max-width:144px">' for name in extras)
                 + "</div>")
    with open(args.output, "w", encoding="utf-8") as file:
        file.write("\n".join(parts))


if __name__ == "__main__":
    main()
