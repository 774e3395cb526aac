#!/usr/bin/python3
"""Draws the registration dialog's head pictures into data/install/Picture/:

- ImgsHead16.bmp: one row of 16x16 heads; the dialog cuts it into 16x16
  pictures and their position is the face index a registration sends.

Every head is drawn from a fixed seed, so running the script again gives the
same file. Usage: tools/art/make_head_pictures.py [--out PICTURE_DIR] [--count N]
"""
import argparse
import os
import random

from PIL import Image, ImageDraw

S = 8  # supersampling
BACKGROUNDS = [(120, 170, 230), (240, 170, 120), (140, 200, 150), (200, 150, 210),
               (240, 210, 110), (150, 200, 210), (230, 140, 150), (180, 180, 190)]
SKINS = [(250, 220, 190), (240, 200, 160), (215, 170, 130), (180, 130, 95)]
HAIRS = [(40, 30, 25), (90, 60, 35), (160, 110, 60), (30, 30, 40), (200, 160, 90), (120, 40, 30)]
SHIRTS = [(40, 90, 170), (200, 60, 60), (50, 140, 90), (120, 70, 160), (230, 150, 40), (60, 60, 70)]


def head(index, size):
    rnd = random.Random(1000 + index)
    big = size * S
    img = Image.new("RGB", (big, big), rnd.choice(BACKGROUNDS))
    d = ImageDraw.Draw(img)
    k = big / 16.0
    skin, hair, shirt = rnd.choice(SKINS), rnd.choice(HAIRS), rnd.choice(SHIRTS)
    long_hair = rnd.random() < 0.45
    # shoulders
    d.ellipse([2 * k, 11.5 * k, 14 * k, 19 * k], fill=shirt)
    # hair behind the face
    if long_hair:
        d.rounded_rectangle([3.6 * k, 3 * k, 12.4 * k, 12.5 * k], radius=3 * k, fill=hair)
    # neck and face
    d.rectangle([7 * k, 9.5 * k, 9 * k, 12 * k], fill=skin)
    d.ellipse([4.3 * k, 3.3 * k, 11.7 * k, 11 * k], fill=skin)
    # hair on top
    d.chord([4 * k, 2.4 * k, 12 * k, 9 * k], 180, 360, fill=hair)
    if rnd.random() < 0.5:
        d.ellipse([4.2 * k, 3.6 * k, 6.4 * k, 7 * k], fill=hair)
    # eyes and mouth
    eye = (35, 35, 45)
    d.ellipse([6 * k, 6.8 * k, 7 * k, 7.8 * k], fill=eye)
    d.ellipse([9 * k, 6.8 * k, 10 * k, 7.8 * k], fill=eye)
    if rnd.random() < 0.7:
        d.arc([6.6 * k, 7.6 * k, 9.4 * k, 9.8 * k], 20, 160, fill=(170, 60, 60), width=max(1, int(0.5 * k)))
    else:
        d.ellipse([7.5 * k, 8.6 * k, 8.5 * k, 9.4 * k], fill=(170, 60, 60))
    if rnd.random() < 0.25:  # glasses
        d.rectangle([5.6 * k, 6.5 * k, 7.4 * k, 8.1 * k], outline=(20, 20, 20), width=max(1, int(0.35 * k)))
        d.rectangle([8.6 * k, 6.5 * k, 10.4 * k, 8.1 * k], outline=(20, 20, 20), width=max(1, int(0.35 * k)))
    return img.resize((size, size), Image.LANCZOS)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default_out = os.path.join(here, "..", "..", "data", "install", "Picture")
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=default_out)
    parser.add_argument("--count", type=int, default=40)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    strip = Image.new("RGB", (16 * args.count, 16))
    for i in range(args.count):
        strip.paste(head(i, 16), (16 * i, 0))
    path = os.path.join(args.out, "ImgsHead16.bmp")
    strip.save(path, "BMP")
    print(path)


if __name__ == "__main__":
    main()
