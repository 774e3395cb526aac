#!/usr/bin/python3
"""Draws the set-up wizard's picture column:

- Picture/Resource/Tunivo.png: 141 x 226; a blue gradient with a camera, a
  microphone and a speaker drawn in light outline, one above the other.

Usage: /usr/bin/python3 tools/art/make_wizard_art.py [--out INSTALL_DIR]
(INSTALL_DIR defaults to data/install beside this repository's tools folder.)
"""
import argparse
import os

from PIL import Image, ImageDraw, ImageFilter

SS = 4  # supersampling for smooth edges
W, H = 141, 226


def wizard_picture():
    w, h = W * SS, H * SS
    img = Image.new("RGB", (w, h))
    draw = ImageDraw.Draw(img)
    for y in range(h):
        t = y / (h - 1)
        draw.line([(0, y), (w, y)], fill=(int(28 + 30 * t), int(70 + 60 * t), int(140 + 70 * t)))
    line = (225, 235, 250)
    width = 3 * SS
    cx = w / 2

    def s(v):
        return v * SS

    # Camera (top third).
    cy = s(45)
    draw.rounded_rectangle((cx - s(30), cy - s(17), cx + s(16), cy + s(17)), radius=s(5),
                           outline=line, width=width)
    draw.ellipse((cx - s(19), cy - s(10), cx + s(1), cy + s(10)), outline=line, width=width)
    draw.polygon([(cx + s(18), cy - s(5)), (cx + s(31), cy - s(13)), (cx + s(31), cy + s(13)),
                  (cx + s(18), cy + s(5))], outline=line, width=width)
    # Microphone (middle).
    cy = s(113)
    draw.rounded_rectangle((cx - s(9), cy - s(26), cx + s(9), cy + s(4)), radius=s(9),
                           outline=line, width=width)
    draw.arc((cx - s(16), cy - s(14), cx + s(16), cy + s(14)), 0, 180, fill=line, width=width)
    draw.line([(cx, cy + s(14)), (cx, cy + s(24))], fill=line, width=width)
    draw.line([(cx - s(10), cy + s(24)), (cx + s(10), cy + s(24))], fill=line, width=width)
    # Speaker (bottom) with two sound waves.
    cy = s(183)
    draw.polygon([(cx - s(28), cy - s(8)), (cx - s(18), cy - s(8)), (cx - s(4), cy - s(20)),
                  (cx - s(4), cy + s(20)), (cx - s(18), cy + s(8)), (cx - s(28), cy + s(8))],
                 outline=line, width=width)
    for r in (12, 22):
        draw.arc((cx - s(4) - s(r), cy - s(r), cx - s(4) + s(r), cy + s(r)), -50, 50, fill=line,
                 width=width)
    img = img.filter(ImageFilter.GaussianBlur(SS / 2))
    return img.resize((W, H), Image.LANCZOS)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(here, "..", "..", "data", "install"))
    args = parser.parse_args()
    folder = os.path.join(args.out, "Picture", "Resource")
    os.makedirs(folder, exist_ok=True)
    wizard_picture().save(os.path.join(folder, "Tunivo.png"))


if __name__ == "__main__":
    main()
