#!/usr/bin/python3
"""Makes large test images (1 to 4 MP, soft alpha) from the wesnoth corpus for encoder_bench.

The corpus has few images of a megapixel or more, and the encoder's speed on them is what its
hash tables and caches decide, so this builds more of the kinds a game ships: photographic story
backgrounds upscaled with a soft vignette in alpha, terrain tiles laid out as a map with a soft
fog at its edges, and portraits upscaled into a 2 x 2 sheet. Every image of at least 1 MP in the
corpus is linked beside them. The files are made in a build folder and never committed.
    /usr/bin/python3 bench/make_large_images.py CORPUS OUTPUT_FOLDER
(CORPUS: the folder that bench/fetch_corpus.sh prints.)
"""
import math
import os
import random
import struct
import sys

from PIL import Image, ImageChops


def vignette(size, inner):
    """An alpha mask: opaque in the middle, falling off softly to the edges."""
    w, h = size
    small = Image.new("L", (64, 64))
    for y in range(64):
        for x in range(64):
            d = math.hypot((x - 31.5) / 32, (y - 31.5) / 32)
            v = 255 if d < inner else max(0, 255 - int((d - inner) / (1.42 - inner) * 255))
            small.putpixel((x, y), v)
    return small.resize(size, Image.BILINEAR)


def story_backgrounds(corpus, out, names):
    for i, name in enumerate(names):
        im = Image.open(os.path.join(corpus, "data/core/images/story", name)).convert("RGB")
        scale = 1.5 if i % 2 == 0 else 1.0
        im = im.resize((int(im.width * scale), int(im.height * scale)), Image.LANCZOS)
        im.putalpha(vignette(im.size, 0.6))
        im.save(os.path.join(out, "story-" + name.replace(".jpg", ".png")), compress_level=1)


def terrain_map(corpus, out, folder, size, seed):
    rng = random.Random(seed)
    base = os.path.join(corpus, "data/core/images/terrain", folder)
    tiles = []
    for name in sorted(os.listdir(base)):
        if name.endswith(".png"):
            t = Image.open(os.path.join(base, name)).convert("RGBA")
            if t.size == (72, 72):
                tiles.append(t)
    im = Image.new("RGBA", size, (0, 0, 0, 255))
    # Hexes: columns 54 pixels apart, every other one half a hex lower.
    for col in range(-1, size[0] // 54 + 2):
        for row in range(-1, size[1] // 72 + 2):
            t = rng.choice(tiles)
            x, y = col * 54, row * 72 + (36 if col % 2 else 0)
            im.paste(t, (x, y), t)
    fog = vignette(size, 0.75)
    im.putalpha(ImageChops.multiply(im.getchannel("A"), fog))
    im.save(os.path.join(out, "map-%s.png" % folder), compress_level=1)


def portrait_sheet(corpus, out, names, tag):
    sheet = Image.new("RGBA", (2000, 2000), (0, 0, 0, 0))
    for k, name in enumerate(names):
        p = Image.open(os.path.join(corpus, "data/core/images/portraits", name)).convert("RGBA")
        p = p.resize((p.width * 2, p.height * 2), Image.BICUBIC)
        sheet.alpha_composite(p, ((k % 2) * 1000, (k // 2) * 1000))
    sheet.save(os.path.join(out, "portraits-%s.png" % tag), compress_level=1)


def link_large(corpus, out):
    for folder, _, files in os.walk(corpus):
        for name in sorted(files):
            if not name.endswith(".png"):
                continue
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                head = f.read(24)
            width, height = struct.unpack(">II", head[16:24])
            if width * height >= 1000000:
                rel = os.path.relpath(path, corpus).replace("/", "_")
                link = os.path.join(out, "corpus-" + rel)
                if not os.path.lexists(link):
                    os.symlink(os.path.abspath(path), link)


def main():
    corpus, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    story_backgrounds(corpus, out, ["landscape-castle.jpg", "landscape-coast.jpg",
                                    "swamp-02.jpg", "landscape-mountains-03.jpg"])
    terrain_map(corpus, out, "grass", (2048, 1536), 1)
    terrain_map(corpus, out, "forest", (1600, 1200), 2)
    terrain_map(corpus, out, "water", (2048, 1024), 3)
    portrait_sheet(corpus, out, ["drakes/blademaster.png", "humans/paladin.png",
                                 "monsters/gryphon.png", "undead/lich.png"], "a")
    portrait_sheet(corpus, out, ["trolls/troll-hero.png", "nagas/naga-ringcaster.png",
                                 "orcs/sovereign.png", "monsters/bear.png"], "b")
    link_large(corpus, out)


if __name__ == "__main__":
    main()
