#!/usr/bin/python3
"""Draws the room user trees' pictures into data/install/Picture/:

- Resource/ImgsHead32.bmp: one row of 32x32 head pictures, the same faces as
  ImgsHead16.bmp (so a face index shows the same person in both sizes), with
  fuchsia corners (the top-left pixel is the strip's transparent colour);
- Resource/ImgsMicType.bmp: one row of 16x16 microphone pictures on fuchsia:
  0 no microphone, 1 no microphone with a camera, 2 public microphone,
  3..6 the private microphone kinds (anyone, friends, on confirmation, paid),
  7 in the microphone queue;
- Resource/<level>.bmp and Rate/<level>.gif: the 16x16 level badges, named by
  the level names of UserLevel.ini [UserInRoom] and the server's levels;
- Resource/<picture>.bmp: the manager badges named as the server's manager
  kinds (mgr20, mgr6, mgr2, mgr1, mgr3);
- Resource/ForbidChat.bmp: the 10x10 "silenced" mark;
- Resource/Search.png: the 16x16 magnifier of the search strip (transparent).

Every picture is drawn here from shapes; running the script again gives the
same files. Usage: tools/art/make_user_tree_pictures.py [--out PICTURE_DIR]
"""
import argparse
import math
import os
import sys

from PIL import Image, ImageDraw

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_head_pictures import head  # noqa: E402  (the registration dialog's faces)

S = 8  # supersampling
FUCHSIA = (255, 0, 255)
MATTE = (246, 246, 246)  # the rows' light background, for edge blending


class Pen:
    """A supersampled RGBA canvas in units of 1/100 of the picture."""

    def __init__(self, size):
        self.size = size
        self.img = Image.new("RGBA", (size * S, size * S), (0, 0, 0, 0))
        self.d = ImageDraw.Draw(self.img)
        self.k = size * S / 100.0

    def box(self, x0, y0, x1, y1):
        k = self.k
        return [x0 * k, y0 * k, x1 * k, y1 * k]

    def w(self, v):
        return max(1, int(v * self.k))

    def poly(self, pts, fill, outline=None, width=0):
        k = self.k
        self.d.polygon([(x * k, y * k) for x, y in pts], fill=fill)
        if outline:
            self.d.line([(x * k, y * k) for x, y in pts + [pts[0]]], fill=outline,
                        width=self.w(width), joint="curve")

    def keyed(self):
        """Downscaled onto fuchsia: see-through pixels become the key colour."""
        small = self.img.resize((self.size, self.size), Image.LANCZOS)
        out = Image.new("RGB", small.size, FUCHSIA)
        px, po = small.load(), out.load()
        for y in range(small.height):
            for x in range(small.width):
                r, g, b, a = px[x, y]
                if a >= 110:
                    t = a / 255.0
                    po[x, y] = tuple(int(c * t + m * (1 - t)) for c, m in zip((r, g, b), MATTE))
        return out


def shade(c, f):
    return tuple(max(0, min(255, int(v * f))) for v in c)


def microphone(p, body, stand=(90, 90, 100)):
    p.d.rounded_rectangle(p.box(34, 6, 66, 62), radius=16 * p.k, fill=body,
                          outline=shade(body, 0.6), width=p.w(5))
    for y in (22, 34, 46):
        p.d.line(p.box(40, y, 60, y), fill=shade(body, 1.35), width=p.w(4))
    p.d.arc(p.box(22, 30, 78, 76), 0, 180, fill=stand, width=p.w(7))
    p.d.line(p.box(50, 76, 50, 90), fill=stand, width=p.w(7))
    p.d.line(p.box(32, 92, 68, 92), fill=stand, width=p.w(7))


def mic_picture(index):
    p = Pen(16)
    if index == 0:  # no microphone: a faint microphone
        microphone(p, (200, 200, 205), stand=(185, 185, 190))
    elif index == 1:  # no microphone, camera on
        p.d.rounded_rectangle(p.box(8, 30, 68, 78), radius=10 * p.k, fill=(120, 130, 150),
                              outline=(70, 80, 100), width=p.w(5))
        p.poly([(68, 46), (94, 32), (94, 76), (68, 62)], (120, 130, 150), (70, 80, 100), 5)
        p.d.ellipse(p.box(26, 42, 46, 62), fill=(210, 225, 245))
    elif index == 2:  # public microphone
        microphone(p, (225, 70, 50))
    elif index == 7:  # in the queue: microphone with a waiting clock
        microphone(p, (150, 160, 175))
        p.d.ellipse(p.box(52, 50, 98, 96), fill=(250, 190, 40), outline=(170, 110, 0), width=p.w(5))
        p.d.line(p.box(75, 58, 75, 74), fill=(90, 60, 0), width=p.w(6))
        p.d.line(p.box(75, 74, 88, 80), fill=(90, 60, 0), width=p.w(6))
    else:  # private kinds 3..6: blue microphone with a kind mark
        microphone(p, (60, 120, 215))
        mark = {3: (60, 180, 90), 4: (235, 90, 140), 5: (150, 90, 210), 6: (235, 175, 30)}[index]
        p.d.ellipse(p.box(56, 54, 98, 96), fill=mark, outline=shade(mark, 0.6), width=p.w(5))
        if index == 4:  # friends: a heart
            p.poly([(77, 90), (62, 74), (64, 64), (72, 62), (77, 68), (82, 62), (90, 64), (92, 74)],
                   (255, 255, 255))
        elif index == 5:  # on confirmation: a tick
            p.d.line(p.box(64, 76, 74, 86), fill=(255, 255, 255), width=p.w(7))
            p.d.line(p.box(74, 86, 90, 64), fill=(255, 255, 255), width=p.w(7))
        elif index == 6:  # paid: a coin mark
            p.d.ellipse(p.box(67, 65, 87, 85), outline=(255, 255, 255), width=p.w(6))
        else:  # anyone: an open dot
            p.d.ellipse(p.box(70, 68, 84, 82), fill=(255, 255, 255))
    return p.keyed()


def star(cx, cy, r_out, r_in, points=5, turn=-90):
    pts = []
    for i in range(points * 2):
        r = r_out if i % 2 == 0 else r_in
        a = math.radians(turn + i * 180.0 / points)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts


def shield(p, fill, mark=None):
    p.poly([(14, 10), (86, 10), (86, 50), (50, 94), (14, 50)], fill, shade(fill, 0.55), 6)
    if mark:
        p.poly(star(50, 42, 24, 10), mark)


def crown(p, fill, gem):
    p.poly([(8, 80), (8, 26), (30, 50), (50, 14), (70, 50), (92, 26), (92, 80)], fill,
           shade(fill, 0.55), 6)
    p.d.ellipse(p.box(40, 54, 60, 74), fill=gem)


def badge(kind):
    p = Pen(16)
    if kind == "游客":
        p.d.ellipse(p.box(14, 14, 86, 86), outline=(140, 140, 150), width=p.w(12))
    elif kind == "注册用户":
        p.d.ellipse(p.box(10, 10, 90, 90), fill=(60, 130, 220), outline=(30, 80, 160), width=p.w(6))
        p.d.ellipse(p.box(34, 34, 66, 66), fill=(235, 245, 255))
    elif kind == "会员":
        p.poly([(50, 4), (94, 50), (50, 96), (6, 50)], (40, 170, 90), (20, 110, 55), 6)
        p.poly([(50, 26), (72, 50), (50, 74), (28, 50)], (170, 240, 190))
    elif kind == "白银会员":
        p.poly(star(50, 54, 48, 20), (185, 195, 210), (100, 110, 130), 6)
    elif kind == "黄金会员":
        p.poly(star(50, 54, 48, 20), (250, 195, 30), (170, 110, 0), 6)
    elif kind == "管理员":
        shield(p, (205, 50, 45), (255, 235, 120))
    elif kind == "mgr20":
        crown(p, (150, 80, 200), (255, 230, 90))
    elif kind == "mgr6":
        crown(p, (220, 60, 50), (255, 255, 255))
    elif kind == "mgr2":
        shield(p, (235, 130, 30), (255, 255, 255))
    elif kind == "mgr1":
        shield(p, (50, 110, 210), (255, 255, 255))
    elif kind == "mgr3":  # temporary manager: a shield outline
        p.poly([(14, 10), (86, 10), (86, 50), (50, 94), (14, 50)], (225, 245, 230), (40, 150, 80), 10)
    else:
        raise ValueError(kind)
    return p.keyed()


def forbid_chat():
    p = Pen(10)
    p.d.ellipse(p.box(4, 4, 96, 96), fill=(255, 255, 255), outline=(215, 35, 35), width=p.w(16))
    p.d.line(p.box(22, 22, 78, 78), fill=(215, 35, 35), width=p.w(16))
    return p.keyed()


def search_glass():
    p = Pen(16)
    blue = (47, 108, 193)
    p.d.ellipse(p.box(8, 8, 66, 66), fill=(225, 238, 252), outline=blue, width=p.w(12))
    p.d.line(p.box(58, 58, 90, 90), fill=blue, width=p.w(18))
    return p.img.resize((16, 16), Image.LANCZOS)


def head32(index):
    face = head(index, 32)
    mask = Image.new("L", (32, 32), 0)
    ImageDraw.Draw(mask).rounded_rectangle([0, 0, 31, 31], radius=5, fill=255)
    out = Image.new("RGB", (32, 32), FUCHSIA)
    out.paste(face, (0, 0), mask)
    return out


LEVELS = ["游客", "注册用户", "会员", "白银会员", "黄金会员", "管理员"]
MANAGERS = ["mgr20", "mgr6", "mgr2", "mgr1", "mgr3"]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default_out = os.path.join(here, "..", "..", "data", "install", "Picture")
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=default_out)
    parser.add_argument("--count", type=int, default=40)
    args = parser.parse_args()
    resource = os.path.join(args.out, "Resource")
    rate = os.path.join(args.out, "Rate")
    os.makedirs(resource, exist_ok=True)
    os.makedirs(rate, exist_ok=True)
    written = []

    strip = Image.new("RGB", (32 * args.count, 32), FUCHSIA)
    for i in range(args.count):
        strip.paste(head32(i), (32 * i, 0))
    written.append(os.path.join(resource, "ImgsHead32.bmp"))
    strip.save(written[-1], "BMP")

    mics = Image.new("RGB", (16 * 8, 16), FUCHSIA)
    for i in range(8):
        mics.paste(mic_picture(i), (16 * i, 0))
    written.append(os.path.join(resource, "ImgsMicType.bmp"))
    mics.save(written[-1], "BMP")

    for name in LEVELS + MANAGERS:
        picture = badge(name)
        written.append(os.path.join(resource, name + ".bmp"))
        picture.save(written[-1], "BMP")
        if name in LEVELS:
            # The welcome lines show the rate picture on a white pane.
            gif = picture.convert("RGB")
            px = gif.load()
            for y in range(gif.height):
                for x in range(gif.width):
                    if px[x, y] == FUCHSIA:
                        px[x, y] = (255, 255, 255)
            written.append(os.path.join(rate, name + ".gif"))
            gif.save(written[-1], "GIF")

    written.append(os.path.join(resource, "ForbidChat.bmp"))
    forbid_chat().save(written[-1], "BMP")
    written.append(os.path.join(resource, "Search.png"))
    search_glass().save(written[-1], "PNG")
    for path in written:
        print(os.path.relpath(path, args.out))


if __name__ == "__main__":
    main()
