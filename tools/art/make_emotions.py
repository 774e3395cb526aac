#!/usr/bin/python3
"""Draws zovchat's own emotion set: animated GIF pictures, the 20x20 BMP grid
pictures and Face.xml, into data/install/Picture/Face/.

Every picture is drawn here from shapes (no outside art). Codes are 32 hex
digits derived from the emotion's name, so they stay stable between runs.

Usage: tools/art/make_emotions.py [--out DIR]
"""
import argparse
import hashlib
import math
import os
from xml.sax.saxutils import quoteattr

from PIL import Image, ImageDraw

SIZE = 28          # picture in chat
SCALE = 6          # supersampling
SMALL = 20         # grid bitmap
FRAMES = 6
MATTE = (250, 250, 250)

def code_of(name):
    return hashlib.md5(("zovface:" + name).encode("utf-8")).hexdigest()

def lerp(a, b, t):
    return a + (b - a) * t

class Pen:
    """Draws in a 100x100 design space onto a supersampled canvas."""
    def __init__(self, img):
        self.img = img
        self.d = ImageDraw.Draw(img)
        self.k = img.size[0] / 100.0

    def p(self, *xy):
        return [v * self.k for v in xy]

    def ellipse(self, cx, cy, rx, ry, fill=None, outline=None, width=0):
        self.d.ellipse(self.p(cx - rx, cy - ry, cx + rx, cy + ry), fill=fill,
                       outline=outline, width=int(width * self.k) if width else 0)

    def arc(self, cx, cy, rx, ry, a0, a1, fill, width):
        self.d.arc(self.p(cx - rx, cy - ry, cx + rx, cy + ry), a0, a1, fill=fill,
                   width=max(1, int(width * self.k)))

    def chord(self, cx, cy, rx, ry, a0, a1, fill):
        self.d.chord(self.p(cx - rx, cy - ry, cx + rx, cy + ry), a0, a1, fill=fill)

    def line(self, pts, fill, width):
        self.d.line(self.p(*[c for pt in pts for c in pt]), fill=fill,
                    width=max(1, int(width * self.k)), joint="curve")

    def poly(self, pts, fill):
        self.d.polygon(self.p(*[c for pt in pts for c in pt]), fill=fill)

    def rect(self, x0, y0, x1, y1, fill, r=0):
        self.d.rounded_rectangle(self.p(x0, y0, x1, y1), radius=r * self.k, fill=fill)

INK = (60, 40, 30, 255)
WHITE = (255, 255, 255, 255)
RED = (226, 54, 60, 255)
PINK = (255, 140, 160, 200)
BLUE = (70, 150, 240, 255)

def heart(pen, cx, cy, s, color=RED):
    pen.ellipse(cx - s * 0.5, cy - s * 0.3, s * 0.55, s * 0.5, fill=color)
    pen.ellipse(cx + s * 0.5, cy - s * 0.3, s * 0.55, s * 0.5, fill=color)
    pen.poly([(cx - s * 1.02, cy - s * 0.1), (cx + s * 1.02, cy - s * 0.1), (cx, cy + s * 1.1)], color)

def star(pen, cx, cy, r, color=(255, 200, 0, 255)):
    pts = []
    for i in range(10):
        a = -math.pi / 2 + i * math.pi / 5
        rr = r if i % 2 == 0 else r * 0.45
        pts.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    pen.poly(pts, color)

# ---- faces -------------------------------------------------------------------

def eyes(pen, kind, t, dy=0):
    blink = kind in ("dot", "big", "look") and (t in (3,))
    for side in (-1, 1):
        x, y = 50 + side * 16, 42 + dy
        if blink:
            pen.line([(x - 6, y), (x + 6, y)], INK, 3)
        elif kind == "dot":
            pen.ellipse(x, y, 4.5, 6, fill=INK)
        elif kind == "big":
            pen.ellipse(x, y, 8, 10, fill=WHITE, outline=INK, width=2)
            pen.ellipse(x + 1, y + 2, 4.5, 5.5, fill=INK)
            pen.ellipse(x + 2.5, y, 1.6, 1.6, fill=WHITE)
        elif kind == "look":
            off = math.sin(t / FRAMES * 2 * math.pi) * 4
            pen.ellipse(x, y, 8, 9, fill=WHITE, outline=INK, width=2)
            pen.ellipse(x + off, y + 1, 4, 4.5, fill=INK)
        elif kind == "happy":
            pen.arc(x, y + 4, 8, 7, 200, 340, INK, 3.5)
        elif kind == "closed":
            pen.arc(x, y - 3, 8, 6, 20, 160, INK, 3.5)
        elif kind == "wink":
            if side < 0:
                pen.ellipse(x, y, 4.5, 6, fill=INK)
            else:
                pen.line([(x - 7, y - 3), (x + 3, y), (x - 7, y + 3)], INK, 3.2)
        elif kind == "heart":
            s = 6 + (1.5 if t % 2 else 0)
            heart(pen, x, y, s)
        elif kind == "star":
            star(pen, x, y, 8 + (1.5 if t % 2 else 0))
        elif kind == "x":
            pen.line([(x - 6, y - 6), (x + 6, y + 6)], INK, 3)
            pen.line([(x - 6, y + 6), (x + 6, y - 6)], INK, 3)
        elif kind == "angry":
            pen.ellipse(x, y + 2, 4.5, 5, fill=INK)
            pen.line([(x - side * 9, y - 11), (x + side * 6, y - 5)], INK, 3.5)
        elif kind == "sad":
            pen.ellipse(x, y + 2, 4.5, 5.5, fill=INK)
            pen.line([(x - side * 8, y - 6), (x + side * 6, y - 11)], INK, 3)
        elif kind == "spiral":
            for r in (7, 4):
                pen.arc(x, y, r, r, (t * 60) % 360, (t * 60 + 270) % 360, INK, 2)
        elif kind == "money":
            pen.ellipse(x, y, 8, 9, fill=(255, 210, 40, 255), outline=INK, width=2)
            pen.line([(x, y - 6), (x, y + 6)], INK, 2)
            pen.arc(x, y - 2, 4, 3, 90, 300, INK, 2)
            pen.arc(x, y + 2, 4, 3, 270, 120, INK, 2)
    if kind == "shades":
        pen.rect(26, 34 + dy, 46, 49 + dy, fill=(30, 30, 40, 255), r=5)
        pen.rect(54, 34 + dy, 74, 49 + dy, fill=(30, 30, 40, 255), r=5)
        pen.line([(44, 38 + dy), (56, 38 + dy)], (30, 30, 40, 255), 3)
        shine = 28 + (t * 9) % 45
        if shine < 72:
            pen.line([(shine, 46 + dy), (shine + 5, 37 + dy)], (200, 220, 255, 200), 2)

def mouth(pen, kind, t, dy=0):
    y = 66 + dy
    phase = t % 2
    if kind == "smile":
        pen.arc(50, y - 8, 17, 12, 20, 160, INK, 3.5)
    elif kind == "grin":
        pen.chord(50, y - 6, 19, 14 + phase * 2, 0, 180, INK)
        pen.chord(50, y - 6, 15, 6, 0, 180, WHITE)
        pen.ellipse(50, y + 4 + phase, 7, 3.5, fill=(240, 100, 110, 255))
    elif kind == "laugh":
        h = 10 + phase * 5
        pen.chord(50, y - 8, 20, h + 6, 0, 180, INK)
        pen.ellipse(50, y + h / 2 - 2, 9, 4, fill=(240, 100, 110, 255))
    elif kind == "o":
        r = 5 + phase * 3
        pen.ellipse(50, y + 2, r, r + 2, fill=INK)
    elif kind == "frown":
        pen.arc(50, y + 8, 14, 10, 200, 340, INK, 3.5)
    elif kind == "flat":
        pen.line([(38, y + 1), (62, y + 1)], INK, 3.5)
    elif kind == "wavy":
        pts = [(36 + i * 4, y + (2 if (i + t) % 2 else -2)) for i in range(8)]
        pen.line(pts, INK, 3)
    elif kind == "tongue":
        pen.arc(50, y - 6, 15, 10, 20, 160, INK, 3.5)
        ty = 6 + phase * 3
        pen.rect(55, y + 1, 65, y + 1 + ty, fill=(240, 100, 110, 255), r=4)
    elif kind == "teeth":
        pen.rect(34, y - 6, 66, y + 6, fill=WHITE, r=4)
        pen.line([(34, y), (66, y)], INK, 2)
        for x in (42, 50, 58):
            pen.line([(x, y - 6), (x, y + 6)], INK, 1.5)
    elif kind == "kiss":
        pen.arc(48, y - 2, 5, 4, 270, 90, INK, 3)
        pen.arc(48, y + 5, 5, 4, 270, 90, INK, 3)
        if phase:
            heart(pen, 72, 58, 5)
    elif kind == "yawn":
        r = 6 + (t % 3) * 2.5
        pen.ellipse(50, y + 2, r, r + 3, fill=INK)
    elif kind == "smirk":
        pen.line([(40, y + 2), (56, y + 1), (64, y - 5)], INK, 3.5)
    elif kind == "cat":
        pen.arc(43, y - 3, 7, 6, 0, 180, INK, 3)
        pen.arc(57, y - 3, 7, 6, 0, 180, INK, 3)

def extras(pen, kinds, t):
    for kind in kinds:
        if kind == "blush":
            pen.ellipse(28, 58, 7, 4, fill=PINK)
            pen.ellipse(72, 58, 7, 4, fill=PINK)
        elif kind == "sweat":
            y = 22 + (t % 3) * 4
            pen.ellipse(80, y + 6, 5, 6, fill=BLUE)
            pen.poly([(75.5, y + 4), (84.5, y + 4), (80, y - 6)], BLUE)
        elif kind == "tears":
            for side in (-1, 1):
                y = 52 + (t * 5) % 25
                pen.ellipse(50 + side * 20, y, 3.5, 5, fill=BLUE)
        elif kind == "cry":
            for side in (-1, 1):
                pen.rect(50 + side * 16 - 4, 47, 50 + side * 16 + 4, 80 + (t % 2) * 6,
                         fill=(90, 170, 250, 220), r=3)
        elif kind == "anger":
            s = 1 + (t % 2) * 0.25
            cx, cy = 78, 20
            for a in range(4):
                ang = a * math.pi / 2 + math.pi / 4
                pen.line([(cx + math.cos(ang) * 3 * s, cy + math.sin(ang) * 3 * s),
                          (cx + math.cos(ang) * 9 * s, cy + math.sin(ang) * 9 * s)], RED, 3.5)
        elif kind == "zzz":
            for i in range(3):
                if i <= t % 4:
                    x, y, s = 70 + i * 8, 26 - i * 8, 4 + i
                    pen.line([(x, y), (x + s, y), (x, y + s), (x + s, y + s)], (80, 90, 200, 255), 2)
        elif kind == "hearts":
            for i, (x, y) in enumerate([(18, 22), (82, 20), (86, 70)]):
                if (t + i) % 3 != 0:
                    heart(pen, x, y - (t % 3), 5)
        elif kind == "question":
            y = 20 - (t % 2) * 3
            pen.arc(82, y, 6, 6, 180, 90, (80, 90, 200, 255), 3)
            pen.line([(82, y + 6), (82, y + 10)], (80, 90, 200, 255), 3)
            pen.ellipse(82, y + 15, 2, 2, fill=(80, 90, 200, 255))
        elif kind == "bang":
            y = 12 + (t % 2) * 2
            pen.rect(80, y, 86, y + 16, fill=RED, r=2)
            pen.ellipse(83, y + 22, 3, 3, fill=RED)
        elif kind == "note":
            y = 22 - (t % 3) * 3
            pen.ellipse(80, y + 12, 5, 4, fill=INK)
            pen.line([(84.5, y + 12), (84.5, y - 2), (92, y + 2)], INK, 2.5)
        elif kind == "sparkle":
            for i, (x, y) in enumerate([(16, 18), (86, 24), (84, 80), (14, 78)]):
                if (t + i) % 2 == 0:
                    star(pen, x, y, 6, (255, 220, 60, 255))
        elif kind == "bulb":
            glow = (255, 240, 120, 255) if t % 2 else (255, 225, 60, 255)
            pen.ellipse(82, 16, 9, 9, fill=glow)
            pen.rect(78, 24, 86, 30, fill=(150, 150, 150, 255), r=1)
        elif kind == "steam":
            for side in (-1, 1):
                x = 50 + side * 38
                y = 30 - (t % 3) * 4
                pen.ellipse(x, y, 5 + t % 2, 4 + t % 2, fill=(220, 220, 230, 230))
        elif kind == "bandage":
            pen.rect(28, 20, 46, 27, fill=(240, 220, 180, 255), r=2)
        elif kind == "thermo":
            pen.rect(64, 70, 90, 75, fill=WHITE, r=2)
            pen.rect(64, 70, 70 + (t % 3) * 4, 75, fill=RED, r=2)

FACE_TONES = {
    "yellow": ((255, 214, 70, 255), (240, 170, 30, 255)),
    "red": ((255, 120, 90, 255), (215, 60, 50, 255)),
    "blue": ((150, 200, 255, 255), (90, 140, 220, 255)),
    "green": ((170, 220, 120, 255), (110, 170, 70, 255)),
    "pink": ((255, 190, 200, 255), (235, 130, 150, 255)),
}

def draw_face(look, t):
    img = Image.new("RGBA", (SIZE * SCALE, SIZE * SCALE), (0, 0, 0, 0))
    pen = Pen(img)
    motion = look.get("motion", "")
    dy = 0
    dx = 0
    if motion == "bounce":
        dy = -abs(math.sin(t / FRAMES * math.pi * 2)) * 6
    elif motion == "shake":
        dx = (3 if t % 2 else -3)
    elif motion == "nod":
        dy = 3 if t % 2 else 0
    fill, rim = FACE_TONES[look.get("tone", "yellow")]
    # The face is drawn shifted by dx/dy: a separate layer keeps it simple.
    layer = Image.new("RGBA", img.size, (0, 0, 0, 0))
    lp = Pen(layer)
    lp.ellipse(50, 52, 42, 42, fill=rim)
    lp.ellipse(50, 50, 40, 40, fill=fill)
    lp.ellipse(40, 30, 16, 9, fill=(255, 255, 255, 70))
    eyes(lp, look["eyes"], t)
    mouth(lp, look["mouth"], t)
    img.alpha_composite(layer, (int(dx * pen.k), int(dy * pen.k)))
    extras(pen, look.get("extras", []), t)
    return img

# ---- animals --------------------------------------------------------------------

ANIMALS = {
    # name: (fur, inner, ear style, snout)
    "cat": ((250, 170, 80, 255), (255, 220, 190, 255), "pointy", "cat"),
    "bear": ((170, 110, 70, 255), (230, 190, 150, 255), "round", "bear"),
    "pig": ((255, 170, 190, 255), (255, 130, 160, 255), "flop", "pig"),
    "rabbit": ((245, 245, 250, 255), (255, 180, 200, 255), "long", "cat"),
    "frog": ((120, 200, 90, 255), (200, 240, 160, 255), "none", "frog"),
    "panda": ((250, 250, 250, 255), (40, 40, 50, 255), "round_dark", "bear"),
    "dog": ((220, 180, 120, 255), (250, 230, 200, 255), "flop", "bear"),
    "chick": ((255, 225, 80, 255), (255, 160, 40, 255), "tuft", "beak"),
}

def draw_animal(animal, mood, t):
    fur, inner, ears, snout = ANIMALS[animal]
    img = Image.new("RGBA", (SIZE * SCALE, SIZE * SCALE), (0, 0, 0, 0))
    pen = Pen(img)
    dy = -abs(math.sin(t / FRAMES * math.pi * 2)) * 4 if mood in ("happy", "love") else 0
    ear_color = (40, 40, 50, 255) if ears == "round_dark" else fur
    tilt = (t % 2) * 3 if mood == "happy" else 0
    if ears in ("round", "round_dark"):
        for s in (-1, 1):
            pen.ellipse(50 + s * 30, 22 + dy, 12, 12, fill=ear_color)
            if ears == "round":
                pen.ellipse(50 + s * 30, 22 + dy, 6, 6, fill=inner)
    elif ears == "pointy":
        for s in (-1, 1):
            pen.poly([(50 + s * 14, 22 + dy), (50 + s * 38, 30 + dy), (50 + s * 34 - tilt * s, 2 + dy)], fur)
            pen.poly([(50 + s * 20, 22 + dy), (50 + s * 34, 27 + dy), (50 + s * 32 - tilt * s, 10 + dy)], inner)
    elif ears == "long":
        for s in (-1, 1):
            pen.ellipse(50 + s * 14 + s * tilt, 12 + dy, 8, 20, fill=fur)
            pen.ellipse(50 + s * 14 + s * tilt, 12 + dy, 4, 15, fill=inner)
    elif ears == "flop":
        for s in (-1, 1):
            pen.ellipse(50 + s * 34, 38 + dy + tilt, 11, 18, fill=inner if animal == "pig" else (170, 120, 70, 255))
    elif ears == "tuft":
        pen.line([(50, 14 + dy), (46, 2 + dy)], fur, 4)
        pen.line([(50, 14 + dy), (56, 4 + dy)], fur, 4)
    pen.ellipse(50, 54 + dy, 40, 38, fill=fur)
    if animal == "panda":
        for s in (-1, 1):
            pen.ellipse(50 + s * 15, 48 + dy, 10, 12, fill=inner)
    eye_kind = {"happy": "happy", "love": "heart", "sad": "sad", "angry": "angry",
                "sleepy": "closed", "wow": "big"}[mood]
    if animal == "panda" and eye_kind in ("happy", "closed", "sad"):
        pass
    layer_eyes = Image.new("RGBA", img.size, (0, 0, 0, 0))
    le = Pen(layer_eyes)
    ink = WHITE if animal == "panda" else INK
    global INK_SAVE
    saved = globals()["INK"]
    globals()["INK"] = ink
    eyes(le, eye_kind, t, dy=6 + dy)
    globals()["INK"] = saved
    img.alpha_composite(layer_eyes)
    y = 66 + dy
    if snout == "cat":
        pen.poly([(46, y - 4), (54, y - 4), (50, y)], (240, 110, 130, 255))
        mouth_kind = {"happy": "cat", "love": "kiss", "sad": "frown", "angry": "teeth",
                      "sleepy": "flat", "wow": "o"}[mood]
    elif snout == "bear":
        pen.ellipse(50, y + 2, 13, 10, fill=(245, 230, 210, 255) if animal != "panda" else (240, 240, 240, 255))
        pen.ellipse(50, y - 4, 5, 3.5, fill=INK)
        mouth_kind = {"happy": "cat", "love": "kiss", "sad": "frown", "angry": "flat",
                      "sleepy": "flat", "wow": "o"}[mood]
    elif snout == "pig":
        pen.ellipse(50, y, 12, 8, fill=inner)
        pen.ellipse(46, y, 2.5, 3, fill=(180, 70, 100, 255))
        pen.ellipse(54, y, 2.5, 3, fill=(180, 70, 100, 255))
        mouth_kind = None
    elif snout == "frog":
        mouth_kind = {"happy": "grin", "love": "kiss", "sad": "frown", "angry": "teeth",
                      "sleepy": "flat", "wow": "o"}[mood]
    else:  # beak
        open_ = (t % 2) * 4 if mood in ("happy", "wow", "angry") else 0
        pen.poly([(42, y - 4), (58, y - 4), (50, y + 2)], inner)
        pen.poly([(44, y - 1 + open_ / 2), (56, y - 1 + open_ / 2), (50, y + 5 + open_)], (230, 130, 30, 255))
        mouth_kind = None
    if mouth_kind:
        layer = Image.new("RGBA", img.size, (0, 0, 0, 0))
        mouth(Pen(layer), mouth_kind, t, dy=dy + 8)
        img.alpha_composite(layer)
    extra = {"happy": ["blush"], "love": ["hearts"], "sad": ["tears"], "angry": ["anger"],
             "sleepy": ["zzz"], "wow": ["bang"]}[mood]
    extras(pen, extra, t)
    return img

# ---- objects (fun group, shown in chat only) ---------------------------------------

def draw_object(kind, t):
    img = Image.new("RGBA", (SIZE * SCALE, SIZE * SCALE), (0, 0, 0, 0))
    pen = Pen(img)
    if kind == "rose":
        sway = (t % 2) * 3
        pen.line([(50, 92), (50 + sway, 50)], (60, 150, 60, 255), 5)
        pen.ellipse(36, 72, 10, 5, fill=(80, 170, 70, 255))
        for i, c in enumerate([(200, 20, 50, 255), (230, 40, 70, 255), (250, 80, 100, 255)]):
            pen.ellipse(50 + sway, 38 - i * 2, 22 - i * 6, 20 - i * 6, fill=c)
    elif kind == "cake":
        pen.rect(18, 52, 82, 90, fill=(250, 220, 180, 255), r=6)
        pen.rect(18, 52, 82, 62, fill=(255, 150, 180, 255), r=6)
        for x in (34, 50, 66):
            pen.rect(x - 2, 34, x + 2, 52, fill=(120, 170, 240, 255))
            flick = (t + x) % 2
            pen.ellipse(x, 29 - flick, 4, 6 + flick, fill=(255, 170, 40, 255))
    elif kind == "gift":
        lift = (t % 3) * 3
        pen.rect(20, 46, 80, 90, fill=(230, 60, 80, 255), r=4)
        pen.rect(16, 36 - lift, 84, 48 - lift, fill=(245, 90, 110, 255), r=4)
        pen.rect(46, 36 - lift, 54, 90, fill=(255, 215, 70, 255))
        pen.ellipse(40, 30 - lift, 9, 6, outline=(255, 215, 70, 255), width=4)
        pen.ellipse(60, 30 - lift, 9, 6, outline=(255, 215, 70, 255), width=4)
    elif kind == "heart":
        s = 24 + (t % 3) * 3
        heart(pen, 50, 46, s)
        pen.ellipse(38, 36, 6, 4, fill=(255, 200, 200, 200))
    elif kind == "thumb":
        up = (t % 2) * 4
        pen.rect(26, 46 - up, 72, 86 - up, fill=(255, 205, 120, 255), r=10)
        pen.rect(44, 14 - up, 60, 52 - up, fill=(255, 205, 120, 255), r=8)
        pen.rect(14, 48 - up, 28, 88 - up, fill=(70, 120, 220, 255), r=3)
    elif kind == "beer":
        pen.rect(22, 30, 66, 90, fill=(255, 190, 40, 255), r=6)
        pen.ellipse(44, 30 - (t % 2) * 3, 26, 10, fill=(255, 255, 250, 255))
        pen.arc(72, 60, 12, 16, 270, 90, (200, 200, 210, 255), 6)
        for i in range(3):
            y = 80 - ((t * 8 + i * 20) % 45)
            pen.ellipse(32 + i * 12, y, 2.5, 2.5, fill=(255, 240, 200, 255))
    return img

# ---- catalogue ------------------------------------------------------------------------

CLASSIC = [
    ("微笑", dict(eyes="dot", mouth="smile", extras=["blush"])),
    ("大笑", dict(eyes="happy", mouth="laugh", motion="bounce")),
    ("呲牙", dict(eyes="dot", mouth="grin")),
    ("偷笑", dict(eyes="happy", mouth="smirk", extras=["blush"], motion="nod")),
    ("眨眼", dict(eyes="wink", mouth="smile", extras=["sparkle"])),
    ("调皮", dict(eyes="wink", mouth="tongue")),
    ("花痴", dict(eyes="heart", mouth="grin", extras=["hearts"])),
    ("星星眼", dict(eyes="star", mouth="o", extras=["sparkle"])),
    ("害羞", dict(eyes="closed", mouth="smile", extras=["blush", "hearts"], tone="pink")),
    ("亲亲", dict(eyes="closed", mouth="kiss", extras=["blush"])),
    ("酷", dict(eyes="shades", mouth="smirk")),
    ("得意", dict(eyes="shades", mouth="grin", motion="nod")),
    ("惊讶", dict(eyes="big", mouth="o", extras=["bang"])),
    ("疑问", dict(eyes="look", mouth="flat", extras=["question"])),
    ("思考", dict(eyes="look", mouth="wavy", extras=["bulb"])),
    ("无语", dict(eyes="dot", mouth="flat", extras=["sweat"])),
    ("流汗", dict(eyes="closed", mouth="wavy", extras=["sweat"])),
    ("尴尬", dict(eyes="dot", mouth="teeth", extras=["sweat", "blush"])),
    ("难过", dict(eyes="sad", mouth="frown", tone="blue", motion="nod")),
    ("流泪", dict(eyes="sad", mouth="frown", extras=["tears"])),
    ("大哭", dict(eyes="closed", mouth="laugh", extras=["cry"], tone="blue")),
    ("委屈", dict(eyes="sad", mouth="wavy", extras=["tears"], tone="pink")),
    ("生气", dict(eyes="angry", mouth="frown", extras=["anger"], tone="red")),
    ("发怒", dict(eyes="angry", mouth="teeth", extras=["anger", "steam"], tone="red", motion="shake")),
    ("鄙视", dict(eyes="angry", mouth="smirk", motion="shake")),
    ("晕", dict(eyes="spiral", mouth="wavy", motion="shake")),
    ("睡觉", dict(eyes="closed", mouth="o", extras=["zzz"])),
    ("困", dict(eyes="closed", mouth="yawn", extras=["zzz"])),
    ("生病", dict(eyes="sad", mouth="flat", extras=["thermo"], tone="green")),
    ("受伤", dict(eyes="x", mouth="wavy", extras=["bandage"])),
    ("财迷", dict(eyes="money", mouth="grin", extras=["sparkle"])),
    ("唱歌", dict(eyes="closed", mouth="o", extras=["note"], motion="nod")),
    ("开心", dict(eyes="happy", mouth="grin", extras=["sparkle"], motion="bounce")),
    ("坏笑", dict(eyes="angry", mouth="grin")),
    ("再见", dict(eyes="happy", mouth="smile", motion="shake")),
    ("抓狂", dict(eyes="x", mouth="teeth", extras=["anger"], motion="shake")),
    ("冷", dict(eyes="dot", mouth="wavy", tone="blue", motion="shake")),
    ("恶心", dict(eyes="x", mouth="wavy", tone="green")),
    ("惊恐", dict(eyes="big", mouth="teeth", extras=["sweat"], tone="blue")),
    ("点头", dict(eyes="happy", mouth="smile", motion="nod")),
]

ANIMAL_NAMES = {"cat": "猫", "bear": "熊", "pig": "猪", "rabbit": "兔", "frog": "蛙",
                "panda": "熊猫", "dog": "狗", "chick": "鸡"}
MOODS = {"happy": "乐", "love": "爱", "sad": "哭", "angry": "怒", "sleepy": "睡", "wow": "惊"}
ANIMAL_SET = [(a, m) for a in ANIMALS for m in (["happy", "love", "sad"] if a not in ("cat", "panda")
                                                   else ["happy", "angry", "sleepy", "wow"])]

OBJECTS = [("玫瑰", "rose"), ("蛋糕", "cake"), ("礼物", "gift"), ("爱心", "heart"),
           ("赞", "thumb"), ("干杯", "beer")]

def quantize_frames(frames):
    """RGBA frames -> palette GIF frames with index 255 transparent."""
    out = []
    for f in frames:
        small = f.resize((SIZE, SIZE), Image.LANCZOS)
        alpha = small.getchannel("A")
        matte = Image.new("RGBA", small.size, MATTE + (255,))
        matte.alpha_composite(small)
        p = matte.convert("RGB").quantize(colors=255, method=Image.MEDIANCUT, dither=Image.NONE)
        pal = p.getpalette()[:255 * 3]
        pal += [0, 0, 0] * (255 - len(pal) // 3)
        pal += [255, 0, 255]
        p.putpalette(pal)
        mask = alpha.point(lambda a: 255 if a < 110 else 0)
        p.paste(255, mask=mask)
        out.append(p)
    return out

def save_gif(frames, path, duration=140):
    pal = quantize_frames(frames)
    pal[0].save(path, save_all=True, append_images=pal[1:], duration=duration, loop=0,
                transparency=255, disposal=2, optimize=False)

def save_small(frame, path):
    small = frame.resize((SMALL, SMALL), Image.LANCZOS)
    bg = Image.new("RGBA", small.size, (255, 255, 255, 255))
    bg.alpha_composite(small)
    bg.convert("RGB").save(path, format="BMP")

def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default_out = os.path.normpath(os.path.join(here, "..", "..", "data", "install", "Picture", "Face"))
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", default=default_out)
    args = ap.parse_args()
    groups = []

    def make(group_dir, name, draw):
        code = code_of(group_dir + "/" + name)
        frames = [draw(t) for t in range(FRAMES)]
        os.makedirs(os.path.join(args.out, group_dir), exist_ok=True)
        save_gif(frames, os.path.join(args.out, group_dir, code + ".gif"))
        save_small(frames[0], os.path.join(args.out, group_dir, code + "_s.bmp"))
        return (code, name, group_dir + "\\" + code + ".gif", group_dir + "\\" + code + "_s.bmp")

    classic = [make("classic", n, lambda t, s=s: draw_face(s, t)) for n, s in CLASSIC]
    animals = [make("animal", ANIMAL_NAMES[a] + MOODS[m], lambda t, a=a, m=m: draw_animal(a, m, t))
               for a, m in ANIMAL_SET]
    objects = [make("fun", n, lambda t, k=k: draw_object(k, t)) for n, k in OBJECTS]
    groups = [("经典表情", classic), ("萌宠", animals), ("礼物_interest", objects)]

    lines = ['<?xml version="1.0" encoding="UTF-8"?>', "<FACESETTING>"]
    for gname, faces in groups:
        lines.append("  <CUSTOMFACEGROUP name=%s>" % quoteattr(gname))
        for code, tip, org, fixed in faces:
            lines.append("    <FACE id=%s tip=%s>" % (quoteattr(code), quoteattr(tip)))
            lines.append("      <FILEORG>%s</FILEORG>" % org)
            lines.append("      <FILEFIXED>%s</FILEFIXED>" % fixed)
            lines.append("    </FACE>")
        lines.append("  </CUSTOMFACEGROUP>")
    lines.append("</FACESETTING>")
    with open(os.path.join(args.out, "Face.xml"), "w", encoding="utf-8", newline="\r\n") as f:
        f.write("\n".join(lines) + "\n")
    total = sum(len(f) for _, f in groups)
    print("wrote %d emotions in %d groups to %s" % (total, len(groups), args.out))

if __name__ == "__main__":
    main()
