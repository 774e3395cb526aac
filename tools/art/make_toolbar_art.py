#!/usr/bin/python3
"""Draws the hall and room windows' tool bar pictures into data/install/Picture/:

- zovControl/0.png, 1.png, 2.png: 18x18 PNG with alpha, the tool bar's picture
  list: 0 the hall button (a hall with a roof and columns), 1 the current
  room's tab (an orange chat bubble), 2 the other rooms' tabs (the same
  bubble in a quiet blue-grey);
- Resource/chongzhi.bmp: 18x18, the room tool bar's recharge button glyph (a
  gold coin with a yen mark). The button shows the file as it is, so it is a
  32-bit BMP whose alpha channel (declared in a version 5 header) keeps the
  coin's surroundings see-through on every skin.

Every picture is drawn here from shapes; running the script again gives the
same files. Usage: tools/art/make_toolbar_art.py [--out PICTURE_DIR]
"""
import argparse
import os
import struct
import sys

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_user_tree_pictures import Pen, shade  # noqa: E402

SIZE = 18
WHITE = (255, 255, 255, 255)


def opaque(c):
    return tuple(c) + (255,)


def small(p):
    return p.img.resize((SIZE, SIZE), Image.LANCZOS)


def hall():
    p = Pen(SIZE)
    body = (47, 108, 193)
    edge = opaque(shade(body, 0.6))
    p.poly([(50, 4), (96, 34), (4, 34)], opaque(body), edge, 5)  # the roof
    for x in (14, 34, 56, 76):  # four columns
        p.d.rectangle(p.box(x, 38, x + 10, 82), fill=opaque(shade(body, 1.25)), outline=edge,
                      width=p.w(3))
    p.d.rectangle(p.box(4, 84, 96, 96), fill=opaque(body), outline=edge, width=p.w(4))
    return small(p)


def room_bubble(body):
    """A chat bubble with its tail at the lower left and three dots inside."""
    p = Pen(SIZE)
    edge = opaque(shade(body, 0.6))
    p.poly([(16, 66), (10, 94), (40, 72)], opaque(body), edge, 5)
    p.d.rounded_rectangle(p.box(4, 10, 96, 76), radius=22 * p.k, fill=opaque(body), outline=edge,
                          width=p.w(5))
    for x in (28, 50, 72):
        p.d.ellipse(p.box(x - 7, 36, x + 7, 50), fill=WHITE)
    return small(p)


def coin():
    p = Pen(SIZE)
    gold = (236, 176, 34)
    p.d.ellipse(p.box(3, 3, 97, 97), fill=opaque(gold), outline=opaque(shade(gold, 0.62)),
                width=p.w(7))
    p.d.ellipse(p.box(14, 14, 86, 86), outline=opaque(shade(gold, 1.15)), width=p.w(4))
    mark = opaque(shade(gold, 0.45))
    p.d.line(p.box(32, 24, 50, 50), fill=mark, width=p.w(9))  # the yen mark's V
    p.d.line(p.box(68, 24, 50, 50), fill=mark, width=p.w(9))
    p.d.line(p.box(50, 50, 50, 80), fill=mark, width=p.w(9))  # its stem and two bars
    for y in (54, 67):
        p.d.line(p.box(33, y, 67, y), fill=mark, width=p.w(7))
    return small(p)


def save_bmp_with_alpha(image, path):
    """A bottom-up 32-bit BMP with a version 5 header whose masks name the
    alpha byte, so readers keep the transparency."""
    image = image.convert("RGBA")
    w, h = image.size
    rows = []
    px = image.load()
    for y in range(h - 1, -1, -1):
        rows.append(b"".join(struct.pack("<4B", *(px[x, y][2], px[x, y][1], px[x, y][0],
                                                   px[x, y][3])) for x in range(w)))
    pixels = b"".join(rows)
    header_size, offset = 124, 14 + 124
    info = struct.pack("<IiiHHIIiiII", header_size, w, h, 1, 32, 3, len(pixels), 2835, 2835, 0, 0)
    info += struct.pack("<4I", 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
    info += b"sRGB"[::-1]  # LCS_sRGB, stored little-endian
    info += bytes(36) + struct.pack("<3I", 0, 0, 0)  # end points and gamma (unused)
    info += struct.pack("<4I", 4, 0, 0, 0)  # LCS_GM_IMAGES, no profile
    assert len(info) == header_size
    with open(path, "wb") as out:
        out.write(b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset))
        out.write(info + pixels)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default_out = os.path.join(here, "..", "..", "data", "install", "Picture")
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=default_out)
    args = parser.parse_args()
    control = os.path.join(args.out, "zovControl")
    resource = os.path.join(args.out, "Resource")
    for folder in (control, resource):
        os.makedirs(folder, exist_ok=True)
    written = []

    for n, picture in enumerate((hall(), room_bubble((232, 122, 30)),
                                 room_bubble((128, 146, 170)))):
        written.append(os.path.join(control, "%d.png" % n))
        picture.save(written[-1], "PNG")

    written.append(os.path.join(resource, "chongzhi.bmp"))
    save_bmp_with_alpha(coin(), written[-1])

    for path in written:
        print(os.path.relpath(path, args.out))


if __name__ == "__main__":
    main()
