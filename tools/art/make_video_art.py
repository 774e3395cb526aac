#!/usr/bin/python3
"""Draws the background of a video area when its picture is off:

- Picture/Resource/VideoBack.bmp: 176 x 144, 24-bit BMP; a dark blue field
  with a soft light in the middle and a camera drawn in outline.

Usage: /usr/bin/python3 tools/art/make_video_art.py [--out INSTALL_DIR]
(INSTALL_DIR defaults to data/install beside this repository's tools folder.)
"""
import argparse
import math
import os

from PIL import Image, ImageDraw, ImageFilter

SS = 4  # supersampling for smooth edges
W, H = 176, 144


def video_back():
    w, h = W * SS, H * SS
    img = Image.new("RGB", (w, h))
    px = img.load()
    cx, cy = w / 2, h / 2
    reach = math.hypot(cx, cy)
    for y in range(h):
        for x in range(w):
            t = min(math.hypot(x - cx, y - cy) / reach, 1.0)
            glow = (1 - t) ** 2
            px[x, y] = (int(14 + 26 * glow), int(22 + 40 * glow), int(40 + 70 * glow))
    draw = ImageDraw.Draw(img)
    line = (150, 175, 215)
    width = 3 * SS
    # Camera body, lens and viewfinder.
    body = (cx - 34 * SS, cy - 20 * SS, cx + 20 * SS, cy + 20 * SS)
    draw.rounded_rectangle(body, radius=6 * SS, outline=line, width=width)
    draw.ellipse((cx - 21 * SS, cy - 12 * SS, cx + 3 * SS, cy + 12 * SS), outline=line, width=width)
    draw.polygon([(cx + 22 * SS, cy - 6 * SS), (cx + 36 * SS, cy - 15 * SS),
                  (cx + 36 * SS, cy + 15 * SS), (cx + 22 * SS, cy + 6 * SS)], outline=line,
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
    path = os.path.join(folder, "VideoBack.bmp")
    video_back().save(path, "BMP")
    print(path)


if __name__ == "__main__":
    main()
