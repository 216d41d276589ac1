#!/usr/bin/env python3
"""Makes the Deflate64 test archives with 7-Zip (an independent encoder): run it in this folder.

mixed.zip holds one file of text, random bytes repeated from 36 KB and 50 KB back (matches
beyond 32 KiB need the Deflate64 distance codes 30 and 31), a long run, a repeating pattern
and an incompressible tail; 7-Zip writes it as stored, fixed and dynamic blocks, with about 940
matches from beyond 32 KiB (it never emits matches longer than 257, so the long length code is
tested with hand-built streams). small.zip holds a short text in one fixed block. The tests
check the decoded bytes against the CRC-32 and size that 7-Zip stored.
"""
import os
import random
import subprocess

rng = random.Random(20261216)
letters = "etaoinshrdlucmfwypvbgkjqxz"
words = ["".join(rng.choice(letters) for _ in range(rng.randint(2, 10))) for _ in range(500)]


def text(size):
    out = []
    length = 0
    while length < size:
        word = rng.choice(words) + rng.choice("     ,.\n")
        out.append(word)
        length += len(word)
    return "".join(out).encode()[:size]


def noise(size):
    return bytes(rng.getrandbits(8) for _ in range(size))


r1, r2 = noise(20000), noise(36000)
mixed = b"".join([
    text(40000), r1, text(30000), r1,  # r1 again from 50000 bytes back
    r2, r2,                            # from 36000 bytes back
    b"z" * 70000,                      # one long run
    noise(1000) * 70,                  # a pattern with period 1000
    text(20000), noise(30000),
])

for name, data in [("mixed", mixed), ("small", b"Hello, Deflate64! " * 4 + b"\n")]:
    with open(name + ".bin", "wb") as f:
        f.write(data)
    if os.path.exists(name + ".zip"):
        os.remove(name + ".zip")
    subprocess.run(["7z", "a", "-tzip", "-mm=Deflate64", "-mx=9", name + ".zip", name + ".bin"],
                   check=True, stdout=subprocess.DEVNULL)
    os.remove(name + ".bin")
