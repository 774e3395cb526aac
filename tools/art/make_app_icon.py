#!/usr/bin/python3
"""Draws the application icon of the sample installation:
Picture/Resource/zovchat.png, 256 x 256 with transparency: a round blue chat
bubble with the character "聊".

Usage: /usr/bin/python3 tools/art/make_app_icon.py [--out INSTALL_DIR]
(INSTALL_DIR defaults to data/install beside this repository's tools folder.)
"""
import argparse
import os

from PIL import Image, ImageDraw, ImageFont

SIZE = 256
SS = 4
FONT = "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc"


def cjk_font(size):
    for index in range(10):
        try:
            font = ImageFont.truetype(FONT, size, index=index)
        except OSError:
            break
        if font.getname()[0].endswith("CJK SC"):
            return font
    return ImageFont.truetype(FONT, size)


def draw_icon():
    big = SIZE * SS
    image = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    # The bubble and its tail, with a darker rim.
    pad = 14 * SS
    body = (pad, pad, big - pad, big - 40 * SS)
    tail = [(60 * SS, 190 * SS), (40 * SS, 244 * SS), (112 * SS, 200 * SS)]
    draw.polygon(tail, fill=(20, 90, 170, 255))
    draw.ellipse(body, fill=(20, 90, 170, 255))
    inner = (pad + 10 * SS, pad + 10 * SS, big - pad - 10 * SS, big - 50 * SS)
    draw.ellipse(inner, fill=(45, 140, 230, 255))
    font = cjk_font(128 * SS)
    text = "聊"
    left, top, right, bottom = draw.textbbox((0, 0), text, font=font)
    cx = (inner[0] + inner[2]) / 2
    cy = (inner[1] + inner[3]) / 2
    draw.text((cx - (left + right) / 2, cy - (top + bottom) / 2), text, font=font,
              fill=(255, 255, 255, 255))
    return image.resize((SIZE, SIZE), Image.LANCZOS)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", default=os.path.join(here, "..", "..", "data", "install"))
    args = parser.parse_args()
    target = os.path.join(args.out, "Picture", "Resource", "zovchat.png")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    draw_icon().save(target)
    print(target)


if __name__ == "__main__":
    main()
