#!/usr/bin/python3
"""Draws the microphone controls' pictures into data/install/Picture/:

- Resource/ImgsUserMng.bmp: one row of 16x16 pictures on fuchsia (the
  top-left pixel is the strip's transparent colour), the control bar's
  microphone menu: 0 public microphone, 1 private (anyone), 2 private
  (friends), 3 private (on confirmation), 4 private (paid), 5 the queue. They
  are the same pictures the user trees show for these states
  (ImgsMicType.bmp 2..7), so a menu item and a row look alike;
- zovControl/RecVolume.bmp: 20x20 loudspeaker (receive volume);
- zovControl/Audio1.bmp, Audio0.bmp: 20x20 send-audio switch after a click,
  sending (green microphone) and not sending (grey microphone, red stroke);
- zovControl/tiaojieyinliang.bmp, quxiaoyinliang.bmp: 20x20 the same switch
  when set by the room, sending (microphone with a level) and not sending
  (microphone with a red cross). The 20x20 pictures are on fuchsia too;
- Resource/VideoRecv/<n>.ico: 18x18 icons with alpha of the audio/video
  panels: 0 zoom out and 1 zoom in (a magnifier with minus / plus), 2 the
  frame's close button, 4 + state the picture switch (4 off: grey camera
  struck through, 5 on: blue camera), 6 + state the sound switch (6 off: grey
  loudspeaker with a red cross, 7 on: blue loudspeaker with waves), 12 the
  bottom bar's user menu button. The panel skips the numbers it finds no
  file for (3, 8 to 11 have no button).

Every picture is drawn here from shapes; running the script again gives the
same files. Usage: tools/art/make_microphone_art.py [--out PICTURE_DIR]
"""
import argparse
import os
import sys

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_user_tree_pictures import FUCHSIA, Pen, mic_picture, shade  # noqa: E402

GREEN = (40, 160, 80)
GREY = (150, 155, 165)
RED = (215, 40, 35)
BLUE = (47, 108, 193)


def small_mic(p, body, x0=22, x1=58):
    """A microphone on its stand in the picture's left part (units of 1/100)."""
    mid = (x0 + x1) / 2
    p.d.rounded_rectangle(p.box(x0, 8, x1, 60), radius=(x1 - x0) / 2 * p.k, fill=body,
                          outline=shade(body, 0.6), width=p.w(5))
    for y in (24, 36, 48):
        p.d.line(p.box(x0 + 7, y, x1 - 7, y), fill=shade(body, 1.35), width=p.w(4))
    stand = (90, 90, 100)
    p.d.arc(p.box(x0 - 10, 30, x1 + 10, 74), 0, 180, fill=stand, width=p.w(6))
    p.d.line(p.box(mid, 74, mid, 88), fill=stand, width=p.w(6))
    p.d.line(p.box(mid - 16, 90, mid + 16, 90), fill=stand, width=p.w(6))


def loudspeaker():
    p = Pen(20)
    p.poly([(6, 36), (24, 36), (48, 14), (48, 86), (24, 64), (6, 64)], BLUE, shade(BLUE, 0.6), 5)
    for r in (18, 34):  # sound waves around the cone's mouth
        p.d.arc(p.box(48 - r, 50 - r, 48 + r, 50 + r), -45, 45, fill=shade(BLUE, 0.8),
                width=p.w(8))
    return p.keyed()


def send_switch(on, level):
    """on: sending; level: the room's form (level bars / cross) instead of the
    click's form (plain microphone / stroke)."""
    p = Pen(20)
    small_mic(p, GREEN if on else GREY)
    if on and level:  # level bars beside the microphone
        for i, h in enumerate((20, 34, 48)):
            x = 68 + i * 10
            p.d.rectangle(p.box(x, 86 - h, x + 6, 86), fill=shade(GREEN, 0.85))
    elif not on and level:  # a red cross at the right
        p.d.line(p.box(64, 56, 94, 86), fill=RED, width=p.w(10))
        p.d.line(p.box(64, 86, 94, 56), fill=RED, width=p.w(10))
    elif not on:  # a red stroke through the microphone
        p.d.line(p.box(10, 10, 90, 90), fill=RED, width=p.w(10))
    return p.keyed()


def icon_canvas():
    return Pen(18)


def close_icon():
    p = icon_canvas()
    p.d.rounded_rectangle(p.box(6, 6, 94, 94), radius=18 * p.k, fill=(200, 60, 50, 255),
                          outline=(130, 30, 25, 255), width=p.w(6))
    p.d.line(p.box(30, 30, 70, 70), fill=(255, 255, 255, 255), width=p.w(12))
    p.d.line(p.box(30, 70, 70, 30), fill=(255, 255, 255, 255), width=p.w(12))
    return p.img.resize((18, 18), Image.LANCZOS)


def user_menu_icon():
    p = icon_canvas()
    body = (70, 110, 180, 255)
    p.d.ellipse(p.box(18, 6, 52, 40), fill=body)
    p.d.pieslice(p.box(6, 42, 64, 100), 180, 360, fill=body)
    # A small menu: three lines and a down arrow at the right.
    for y in (48, 62, 76):
        p.d.line(p.box(66, y, 94, y), fill=(60, 60, 70, 255), width=p.w(8))
    p.poly([(70, 84), (90, 84), (80, 96)], (60, 60, 70, 255))
    return p.img.resize((18, 18), Image.LANCZOS)


WHITE = (255, 255, 255, 255)
ICON_RED = RED + (255,)
ICON_GREY = GREY + (255,)
ICON_BLUE = BLUE + (255,)


def small_icon(p):
    return p.img.resize((18, 18), Image.LANCZOS)


def zoom_icon(grow):
    """A magnifier: a lens with a handle at the lower right; minus or plus inside."""
    p = icon_canvas()
    ink = (55, 65, 85, 255)
    p.d.line(p.box(60, 60, 92, 92), fill=ink, width=p.w(16))
    p.d.ellipse(p.box(6, 6, 70, 70), fill=(225, 238, 252, 255), outline=ink, width=p.w(9))
    p.d.line(p.box(22, 38, 54, 38), fill=ICON_BLUE, width=p.w(10))
    if grow:
        p.d.line(p.box(38, 22, 38, 54), fill=ICON_BLUE, width=p.w(10))
    return small_icon(p)


def strike(p):
    """A red stroke from the upper left to the lower right, over the picture."""
    p.d.line(p.box(8, 8, 92, 92), fill=WHITE, width=p.w(20))
    p.d.line(p.box(8, 8, 92, 92), fill=ICON_RED, width=p.w(11))


def camera_icon(on):
    """The picture switch: a video camera, struck through when the picture is off."""
    p = icon_canvas()
    body = ICON_BLUE if on else ICON_GREY
    edge = shade(body[:3], 0.6) + (255,)
    p.d.rounded_rectangle(p.box(4, 28, 66, 78), radius=10 * p.k, fill=body, outline=edge,
                          width=p.w(5))
    p.poly([(66, 46), (94, 30), (94, 76), (66, 60)], body, edge, 5)
    p.d.ellipse(p.box(14, 38, 34, 58), fill=WHITE)
    if not on:
        strike(p)
    return small_icon(p)


def sound_icon(on):
    """The sound switch: a loudspeaker with waves, or with a red cross when off."""
    p = icon_canvas()
    body = ICON_BLUE if on else ICON_GREY
    edge = shade(body[:3], 0.6) + (255,)
    p.poly([(6, 36), (24, 36), (50, 12), (50, 88), (24, 64), (6, 64)], body, edge, 5)
    if on:
        for r in (18, 34):
            p.d.arc(p.box(50 - r, 50 - r, 50 + r, 50 + r), -50, 50, fill=edge, width=p.w(9))
    else:
        p.d.line(p.box(60, 34, 92, 66), fill=ICON_RED, width=p.w(11))
        p.d.line(p.box(60, 66, 92, 34), fill=ICON_RED, width=p.w(11))
    return small_icon(p)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default_out = os.path.join(here, "..", "..", "data", "install", "Picture")
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=default_out)
    args = parser.parse_args()
    resource = os.path.join(args.out, "Resource")
    control = os.path.join(args.out, "zovControl")
    video = os.path.join(resource, "VideoRecv")
    for folder in (resource, control, video):
        os.makedirs(folder, exist_ok=True)
    written = []

    strip = Image.new("RGB", (16 * 6, 16), FUCHSIA)
    for kind in range(1, 7):  # microphone kinds 1..6 are tree pictures 2..7
        strip.paste(mic_picture(kind + 1), (16 * (kind - 1), 0))
    written.append(os.path.join(resource, "ImgsUserMng.bmp"))
    strip.save(written[-1], "BMP")

    for name, picture in (("RecVolume.bmp", loudspeaker()),
                          ("Audio1.bmp", send_switch(True, False)),
                          ("Audio0.bmp", send_switch(False, False)),
                          ("tiaojieyinliang.bmp", send_switch(True, True)),
                          ("quxiaoyinliang.bmp", send_switch(False, True))):
        written.append(os.path.join(control, name))
        picture.save(written[-1], "BMP")

    for name, picture in (("0.ico", zoom_icon(False)), ("1.ico", zoom_icon(True)),
                          ("2.ico", close_icon()), ("4.ico", camera_icon(False)),
                          ("5.ico", camera_icon(True)), ("6.ico", sound_icon(False)),
                          ("7.ico", sound_icon(True)), ("12.ico", user_menu_icon())):
        written.append(os.path.join(video, name))
        picture.save(written[-1], "ICO", sizes=[(18, 18)], bitmap_format="bmp")

    for path in written:
        print(os.path.relpath(path, args.out))


if __name__ == "__main__":
    main()
