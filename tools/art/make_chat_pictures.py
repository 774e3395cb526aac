#!/usr/bin/python3
"""Draws the chat panel's and chat panes' own pictures into data/install/Picture/:

- Resource/ImgsChatMng.bmp: the tool strip image list, 12 cells of 18x18 on a
  fuchsia (transparent) background: 0 font, 1 emotion, 2 collect, 3 flowers,
  4 unused, 5 points, 6 clear, 7 skin, 8 gifts, 9 dice, 10 settings, 11 notice;
- Resource/默认头像.bmp: the default head picture of chat lines;
- Laba/laba_0.gif, Laba/laba_1.gif: small and large loudspeaker marks;
- Gift30/0507_1.gif: the gold card picture.

Usage: tools/art/make_chat_pictures.py [--out PICTURE_DIR]
"""
import argparse
import math
import os

from PIL import Image, ImageDraw

S = 8  # supersampling
FUCHSIA = (255, 0, 255)
MATTE = (236, 240, 246)


class Pen:
    def __init__(self, size):
        self.size = size
        self.img = Image.new("RGBA", (size * S, size * S), (0, 0, 0, 0))
        self.d = ImageDraw.Draw(self.img)
        self.k = size * S / 100.0

    def p(self, *v):
        return [x * self.k for x in v]

    def ellipse(self, cx, cy, rx, ry, fill=None, outline=None, w=0):
        self.d.ellipse(self.p(cx - rx, cy - ry, cx + rx, cy + ry), fill=fill, outline=outline,
                       width=int(w * self.k))

    def rect(self, x0, y0, x1, y1, fill=None, r=0, outline=None, w=0):
        self.d.rounded_rectangle(self.p(x0, y0, x1, y1), radius=r * self.k, fill=fill,
                                 outline=outline, width=int(w * self.k))

    def poly(self, pts, fill):
        self.d.polygon(self.p(*[c for pt in pts for c in pt]), fill=fill)

    def line(self, pts, fill, w):
        self.d.line(self.p(*[c for pt in pts for c in pt]), fill=fill, width=max(1, int(w * self.k)),
                    joint="curve")

    def arc(self, cx, cy, rx, ry, a0, a1, fill, w):
        self.d.arc(self.p(cx - rx, cy - ry, cx + rx, cy + ry), a0, a1, fill=fill, width=int(w * self.k))

    def text_a(self, fill):
        # A capital A built from strokes (no font files involved).
        self.line([(18, 88), (44, 12), (56, 12), (82, 88)], fill, 13)
        self.line([(30, 60), (70, 60)], fill, 11)

    def result(self):
        return self.img.resize((self.size, self.size), Image.LANCZOS)


def keyed(img, key=FUCHSIA):
    """RGBA -> RGB with fully transparent pixels in the key colour."""
    bg = Image.new("RGBA", img.size, MATTE + (255,))
    bg.alpha_composite(img)
    out = bg.convert("RGB")
    alpha = img.getchannel("A")
    out.paste(key, mask=alpha.point(lambda a: 255 if a < 90 else 0))
    return out


INK = (60, 70, 90, 255)


def star(pen, cx, cy, r, fill):
    pts = []
    for i in range(10):
        a = -math.pi / 2 + i * math.pi / 5
        rr = r if i % 2 == 0 else r * 0.45
        pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    pen.poly(pts, fill)


def icon(n):
    pen = Pen(18)
    if n == 0:  # font
        pen.text_a((40, 90, 200, 255))
        pen.rect(10, 90, 90, 98, fill=(230, 60, 60, 255), r=2)
    elif n == 1:  # emotion
        pen.ellipse(50, 50, 44, 44, fill=(255, 205, 50, 255), outline=(215, 150, 20, 255), w=5)
        pen.ellipse(35, 40, 6, 9, fill=INK)
        pen.ellipse(65, 40, 6, 9, fill=INK)
        pen.arc(50, 52, 26, 24, 25, 155, INK, 7)
    elif n == 2:  # collect
        star(pen, 50, 54, 48, (255, 190, 30, 255))
        star(pen, 50, 54, 30, (255, 225, 110, 255))
    elif n == 3:  # flowers
        pen.line([(50, 96), (50, 52)], (60, 150, 70, 255), 8)
        pen.ellipse(34, 78, 13, 7, fill=(80, 170, 80, 255))
        for i in range(5):
            a = i * 2 * math.pi / 5 - math.pi / 2
            pen.ellipse(50 + 20 * math.cos(a), 36 + 20 * math.sin(a), 15, 15, fill=(240, 80, 120, 255))
        pen.ellipse(50, 36, 11, 11, fill=(255, 215, 60, 255))
    elif n == 4:  # unused
        pass
    elif n == 5:  # points: coin
        pen.ellipse(50, 54, 42, 42, fill=(230, 160, 20, 255))
        pen.ellipse(50, 48, 42, 42, fill=(255, 210, 60, 255), outline=(220, 150, 20, 255), w=5)
        pen.line([(50, 26), (50, 70)], (200, 120, 10, 255), 8)
        pen.line([(36, 40), (64, 40)], (200, 120, 10, 255), 7)
        pen.line([(36, 56), (64, 56)], (200, 120, 10, 255), 7)
    elif n == 6:  # clear: eraser
        pen.poly([(8, 66), (50, 18), (92, 52), (54, 96)], (240, 110, 130, 255))
        pen.poly([(8, 66), (30, 42), (70, 76), (54, 96)], (120, 170, 235, 255))
        pen.line([(40, 97), (96, 97)], (120, 130, 150, 255), 4)
    elif n == 7:  # skin: palette
        pen.ellipse(50, 52, 46, 40, fill=(245, 230, 200, 255), outline=(190, 160, 120, 255), w=4)
        pen.ellipse(66, 70, 10, 9, fill=(255, 255, 255, 255))
        for (x, y, c) in [(30, 40, (230, 60, 60, 255)), (48, 28, (60, 170, 80, 255)),
                          (70, 36, (60, 120, 230, 255)), (28, 64, (250, 190, 40, 255))]:
            pen.ellipse(x, y, 9, 9, fill=c)
    elif n == 8:  # gifts
        pen.rect(10, 42, 90, 94, fill=(230, 60, 80, 255), r=6)
        pen.rect(4, 28, 96, 46, fill=(245, 95, 115, 255), r=5)
        pen.rect(43, 28, 57, 94, fill=(255, 210, 60, 255))
        pen.ellipse(36, 20, 13, 9, outline=(255, 210, 60, 255), w=7)
        pen.ellipse(64, 20, 13, 9, outline=(255, 210, 60, 255), w=7)
    elif n == 9:  # dice
        pen.rect(8, 8, 92, 92, fill=(255, 255, 255, 255), r=18, outline=(90, 100, 130, 255), w=6)
        for (x, y) in [(30, 30), (70, 30), (50, 50), (30, 70), (70, 70)]:
            pen.ellipse(x, y, 8, 8, fill=(220, 50, 60, 255) if (x, y) == (50, 50) else INK)
    elif n == 10:  # settings: gear
        c = (100, 115, 140, 255)
        for i in range(8):
            a = i * math.pi / 4
            pen.line([(50 + 26 * math.cos(a), 50 + 26 * math.sin(a)),
                      (50 + 44 * math.cos(a), 50 + 44 * math.sin(a))], c, 16)
        pen.ellipse(50, 50, 32, 32, fill=c)
        pen.ellipse(50, 50, 13, 13, fill=(0, 0, 0, 0))
    elif n == 11:  # notice: megaphone
        pen.poly([(12, 38), (40, 38), (84, 12), (84, 88), (40, 62), (12, 62)], (70, 140, 220, 255))
        pen.rect(8, 36, 26, 64, fill=(40, 100, 180, 255), r=4)
        pen.poly([(28, 62), (42, 62), (48, 90), (36, 90)], (40, 100, 180, 255))
    return keyed(pen.result())


def tool_strip(path):
    strip = Image.new("RGB", (18 * 12, 18), FUCHSIA)
    for n in range(12):
        strip.paste(icon(n), (18 * n, 0))
    strip.save(path, format="BMP")


def default_head(path):
    pen = Pen(16)
    pen.ellipse(50, 50, 48, 48, fill=(120, 160, 220, 255))
    pen.ellipse(50, 38, 18, 18, fill=(255, 255, 255, 255))
    pen.ellipse(50, 90, 32, 26, fill=(255, 255, 255, 255))
    bg = Image.new("RGBA", (16, 16), (255, 255, 255, 255))
    bg.alpha_composite(pen.result())
    bg.convert("RGB").save(path, format="BMP")


def gif(path, frames, duration=160):
    pal = []
    for f in frames:
        bg = Image.new("RGBA", f.size, (250, 250, 250, 255))
        bg.alpha_composite(f)
        p = bg.convert("RGB").quantize(colors=255, dither=Image.NONE)
        palette = p.getpalette()[:255 * 3]
        palette += [0, 0, 0] * (255 - len(palette) // 3) + [255, 0, 255]
        p.putpalette(palette)
        p.paste(255, mask=f.getchannel("A").point(lambda a: 255 if a < 100 else 0))
        pal.append(p)
    pal[0].save(path, save_all=True, append_images=pal[1:], duration=duration, loop=0,
                transparency=255, disposal=2, optimize=False)


def loudspeaker(size, big, t):
    pen = Pen(size)
    body = (240, 120, 40, 255) if big else (60, 140, 230, 255)
    pen.poly([(10, 40), (36, 40), (76, 14), (76, 86), (36, 60), (10, 60)], body)
    pen.rect(6, 38, 22, 62, fill=(90, 90, 110, 255), r=4)
    for i in range(3):
        if i <= t:
            pen.arc(76, 50, 10 + i * 9, 16 + i * 10, 300, 60, (255, 90, 60, 255), 5)
    return pen.result()


def gold_card(t):
    pen = Pen(30)
    pen.rect(4, 18, 96, 82, fill=(220, 170, 40, 255), r=10, outline=(170, 120, 20, 255), w=4)
    pen.rect(10, 30, 36, 50, fill=(250, 225, 140, 255), r=4)
    pen.line([(14, 66), (86, 66)], (170, 120, 20, 255), 4)
    shine = 10 + t * 28
    pen.line([(shine, 80), (shine + 16, 20)], (255, 250, 220, 200), 7)
    return pen.result()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default_out = os.path.normpath(os.path.join(here, "..", "..", "data", "install", "Picture"))
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", default=default_out)
    out = ap.parse_args().out
    for sub in ("Resource", "Laba", "Gift30"):
        os.makedirs(os.path.join(out, sub), exist_ok=True)
    tool_strip(os.path.join(out, "Resource", "ImgsChatMng.bmp"))
    default_head(os.path.join(out, "Resource", "默认头像.bmp"))
    gif(os.path.join(out, "Laba", "laba_0.gif"), [loudspeaker(18, False, t) for t in range(3)])
    gif(os.path.join(out, "Laba", "laba_1.gif"), [loudspeaker(22, True, t) for t in range(3)])
    gif(os.path.join(out, "Gift30", "0507_1.gif"), [gold_card(t) for t in range(3)])
    print("wrote chat pictures to", out)


if __name__ == "__main__":
    main()
