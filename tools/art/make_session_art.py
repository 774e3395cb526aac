#!/usr/bin/python3
"""Draws the start-up pictures of the sample installation:

- Picture/Resource/HallLogin.bmp: the login box banner, 347 x 72, 24-bit BMP;
- Skin/classic-blue/*.png and Skin/night/*.png: the small images the two
  skins' style sheets use (check mark, drop-down arrow, radio dot).

Usage: /usr/bin/python3 tools/art/make_session_art.py [--out INSTALL_DIR]
(INSTALL_DIR defaults to data/install beside this repository's tools folder.)
"""
import argparse
import math
import os

from PIL import Image, ImageDraw, ImageFilter, ImageFont

SS = 4  # supersampling for smooth edges
FONT_FILES = [
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc",
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
]


def cjk_font(size, bold=True):
    """Noto Sans CJK SC from the collection (the face index differs by build)."""
    path = FONT_FILES[0] if bold else FONT_FILES[1]
    for index in range(10):
        try:
            font = ImageFont.truetype(path, size, index=index)
        except OSError:
            break
        if font.getname()[0].endswith("CJK SC"):
            return font
    return ImageFont.truetype(path, size)


def lerp(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def banner(path):
    w, h = 347, 72
    W, H = w * SS, h * SS
    img = Image.new("RGB", (W, H))
    top, bottom = (34, 111, 201), (18, 62, 140)
    px = img.load()
    for y in range(H):
        for x in range(W):
            t = 0.65 * y / H + 0.35 * x / W
            px[x, y] = lerp(top, bottom, t)
    d = ImageDraw.Draw(img, "RGBA")
    # Sound waves spreading from the right: soft concentric arcs.
    cx, cy = int(W * 0.86), int(H * 0.55)
    for i, r in enumerate(range(40 * SS, 240 * SS, 22 * SS)):
        alpha = max(8, 46 - i * 5)
        d.ellipse([cx - r, cy - r, cx + r, cy + r], outline=(255, 255, 255, alpha),
                  width=2 * SS)
    # A light sweep across the top.
    d.polygon([(0, 0), (W * 0.55, 0), (W * 0.35, H), (0, H)], fill=(255, 255, 255, 14))
    # The mark: a chat bubble holding a microphone.
    bx, by, bs = 14 * SS, 12 * SS, 48 * SS
    d.rounded_rectangle([bx, by, bx + bs, by + bs * 0.8], radius=12 * SS,
                        fill=(255, 255, 255, 240))
    d.polygon([(bx + 12 * SS, by + bs * 0.8 - 2), (bx + 10 * SS, by + bs * 0.8 + 9 * SS),
               (bx + 22 * SS, by + bs * 0.8 - 2)], fill=(255, 255, 255, 240))
    mx, my = bx + bs / 2, by + bs * 0.4
    d.rounded_rectangle([mx - 6 * SS, my - 13 * SS, mx + 6 * SS, my + 4 * SS], radius=6 * SS,
                        fill=(30, 98, 188, 255))
    d.arc([mx - 10 * SS, my - 9 * SS, mx + 10 * SS, my + 9 * SS], 10, 170,
          fill=(30, 98, 188, 255), width=2 * SS)
    d.line([mx, my + 9 * SS, mx, my + 13 * SS], fill=(30, 98, 188, 255), width=2 * SS)
    d.line([mx - 5 * SS, my + 13 * SS, mx + 5 * SS, my + 13 * SS], fill=(30, 98, 188, 255),
           width=2 * SS)
    # Title and subtitle, with a faint shadow.
    title_font = cjk_font(21 * SS, bold=True)
    sub_font = cjk_font(11 * SS, bold=False)
    tx, ty = 74 * SS, 11 * SS
    shadow = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    sd = ImageDraw.Draw(shadow)
    sd.text((tx + SS, ty + 2 * SS), "ZOV 语音视频聊天室", font=title_font, fill=(0, 20, 60, 120))
    shadow = shadow.filter(ImageFilter.GaussianBlur(2 * SS))
    img.paste(shadow, (0, 0), shadow)
    d = ImageDraw.Draw(img, "RGBA")
    d.text((tx, ty), "ZOV 语音视频聊天室", font=title_font, fill=(255, 255, 255, 255))
    d.text((tx + 2 * SS, ty + 33 * SS), "畅聊 · 欢唱 · 相聚  随时随地", font=sub_font,
           fill=(214, 230, 255, 255))
    img = img.resize((w, h), Image.LANCZOS)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    img.save(path, format="BMP")  # RGB mode: 24 bits per pixel


def check_mark(path, colour, size=12):
    img = Image.new("RGBA", (size * SS, size * SS), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    k = size * SS / 12.0
    d.line([(2.2 * k, 6.4 * k), (4.9 * k, 9.0 * k), (9.8 * k, 3.2 * k)], fill=colour,
           width=int(2.0 * k), joint="curve")
    img.resize((size, size), Image.LANCZOS).save(path)


def arrow_down(path, colour, size=10):
    img = Image.new("RGBA", (size * SS, size * SS), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    k = size * SS / 10.0
    d.line([(2 * k, 3.5 * k), (5 * k, 6.5 * k), (8 * k, 3.5 * k)], fill=colour,
           width=int(1.6 * k), joint="curve")
    img.resize((size, size), Image.LANCZOS).save(path)


def radio_dot(path, colour, size=12):
    img = Image.new("RGBA", (size * SS, size * SS), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    r = size * SS / 2
    d.ellipse([r - 2.6 * SS, r - 2.6 * SS, r + 2.6 * SS, r + 2.6 * SS], fill=colour)
    img.resize((size, size), Image.LANCZOS).save(path)


def skin_images(folder, accent_text, arrow_colour):
    os.makedirs(folder, exist_ok=True)
    check_mark(os.path.join(folder, "check.png"), accent_text)
    arrow_down(os.path.join(folder, "arrow-down.png"), arrow_colour)
    radio_dot(os.path.join(folder, "radio.png"), accent_text)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(here, "..", "..", "data", "install"))
    args = parser.parse_args()
    out = os.path.abspath(args.out)
    banner(os.path.join(out, "Picture", "Resource", "HallLogin.bmp"))
    skin_images(os.path.join(out, "Skin", "classic-blue"), (255, 255, 255, 255),
                (46, 84, 140, 255))
    skin_images(os.path.join(out, "Skin", "night"), (16, 20, 28, 255), (170, 182, 204, 255))
    print("wrote", out)


if __name__ == "__main__":
    main()
