#!/usr/bin/env python3
"""Writes the named seed archives of the ZIP fuzz target into the folder given as argument.

Each seed is built from raw ZIP structures so that it holds exactly the feature its name says:
escaping names and links, Zip64 records, name encodings, flags, methods, an archive bomb.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

DOS_TIME = (12 << 11) | (30 << 5) | 5  # 12:30:10
DOS_DATE = (44 << 9) | (6 << 5) | 15  # 2024-06-15


def raw_deflate(data, level=6):
    c = zlib.compressobj(level, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


class Entry:
    def __init__(self, name, data=b"", method=0, host=0, attr=0x20, flags=0, utf8=False,
                 local_extra=b"", central_extra=b"", compressed=None, crc=None, size=None,
                 local_zeroed=False):
        self.name = name.encode("utf-8") if isinstance(name, str) else name
        self.method = method
        self.host = host
        self.attr = attr
        self.flags = flags | (0x800 if utf8 else 0)
        self.local_extra = local_extra
        self.central_extra = central_extra
        if compressed is None:
            compressed = raw_deflate(data) if method == 8 else data
        self.compressed = compressed
        self.crc = zlib.crc32(data) if crc is None else crc
        self.size = len(data) if size is None else size
        self.local_zeroed = local_zeroed  # flag bit 3: CRC and sizes only in the central header


def build(entries, comment=b"", zip64=False):
    out = bytearray()
    central = bytearray()
    for e in entries:
        offset = len(out)
        crc, csize, usize = e.crc, len(e.compressed), e.size
        local_extra = e.local_extra
        central_extra = e.central_extra
        l_csize, l_usize, c_csize, c_usize, c_offset = csize, usize, csize, usize, offset
        if zip64:
            local_extra = struct.pack("<HHQQ", 1, 16, usize, csize) + local_extra
            central_extra = struct.pack("<HHQQQ", 1, 24, usize, csize, offset) + central_extra
            l_csize = l_usize = c_csize = c_usize = c_offset = 0xFFFFFFFF
        l_crc = crc
        if e.local_zeroed:
            l_crc, l_csize, l_usize = 0, 0, 0
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 45 if zip64 else 20, e.flags, e.method,
                           DOS_TIME, DOS_DATE, l_crc, l_csize, l_usize, len(e.name),
                           len(local_extra))
        out += e.name + local_extra + e.compressed
        if e.flags & 0x08:
            out += struct.pack("<IIII", 0x08074B50, crc, csize, usize)
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (e.host << 8) | 20,
                               45 if zip64 else 20, e.flags, e.method, DOS_TIME, DOS_DATE, crc,
                               c_csize, c_usize, len(e.name), len(central_extra), 0, 0, 0,
                               e.attr, c_offset)
        central += e.name + central_extra
    cd_offset = len(out)
    out += central
    n = len(entries)
    if zip64:
        record = len(out)
        out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, n, n, len(central),
                           cd_offset)
        out += struct.pack("<IIQI", 0x07064B50, 0, record, 1)
        out += struct.pack("<IHHHHIIH", 0x06054B50, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
                           0xFFFFFFFF, 0xFFFFFFFF, len(comment))
    else:
        out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, n, n, len(central), cd_offset,
                           len(comment))
    return bytes(out + comment)


def unicode_path(local_name, utf8_name):
    body = struct.pack("<BI", 1, zlib.crc32(local_name)) + utf8_name.encode("utf-8")
    return struct.pack("<HH", 0x7075, len(body)) + body


def link(name, target):
    return Entry(name, target.encode("utf-8"), attr=0x40)


def seeds():
    text = b"Kelbrin update package. " * 40
    yield "empty.zip", build([])
    yield "stored_and_deflated.zip", build([
        Entry("readme.txt", text), Entry("bin/app.dll", text * 3, method=8)])
    yield "directories.zip", build([
        Entry("data/"), Entry("data/sub", attr=0x10), Entry("data/sub/f.txt", b"x", host=3)])
    yield "dot_dot_name.zip", build([Entry("ok.txt", b"ok"), Entry("../evil.txt", b"evil")])
    yield "dot_dot_backslash_name.zip", build([Entry("a\\..\\..\\evil.txt", b"evil")])
    yield "rooted_name.zip", build([Entry("\\evil.txt", b"evil")])
    yield "drive_name.zip", build([Entry("C:\\evil.txt", b"evil")])
    yield "extended_length_name.zip", build([Entry("\\\\?\\C:\\evil.txt", b"evil")])
    yield "invalid_characters.zip", build([Entry('a"b<c>|.txt', b"x")])
    yield "link_escape.zip", build([link("l", "..\\..\\evil")])
    yield "link_absolute.zip", build([link("l", "C:\\Windows")])
    yield "link_then_write.zip", build([
        Entry("d/"), link("l", "d"), Entry("l/f.txt", b"through the link")])
    yield "link_chain.zip", build([
        link("l", "m\\.."), link("m", "."), Entry("l/f.txt", b"where does it land")])
    yield "link_loop.zip", build([link("a", "b"), link("b", "a"), Entry("a/f", b"x")])
    deep = "".join("d%d/" % i for i in range(1, 13))
    yield "link_through_later_link.zip", build([
        link("Z", deep + "M/../outside/x"), link(deep + "M", "/".join([".."] * 12)),
        Entry("Z", b"payload")])
    yield "file_at_link_path.zip", build([
        Entry("sub/victim.txt", b"victim"), link("L", "sub/victim.txt"), Entry("L", b"new")])
    yield "file_below_later_link.zip", build([
        Entry("sub/f", b"f"), Entry("l/x", b"payload"), link("l", "sub")])
    yield "links_then_files.zip", build([
        link("l", "d"), link("m", "d/f"), Entry("d/f", b"x"), Entry("d/", b""), link("l", "m")])
    yield "deep_path.zip", build([Entry("a/" * 100 + "f", b"x")])  # deeper ones: bench/deep_paths.sh
    yield "zip64.zip", build([Entry("big.bin", text, method=8), Entry("small", b"s")],
                             zip64=True)
    yield "unicode_path.zip", build([
        Entry(b"caf\x82.txt", b"x", local_extra=unicode_path(b"caf\x82.txt", "café.txt"))])
    yield "unicode_path_bad_crc.zip", build([
        Entry(b"name.txt", b"x", local_extra=unicode_path(b"other", "ignored.txt"))])
    yield "utf8_flag.zip", build([Entry("atualização/ação.txt", b"x", utf8=True)])
    yield "oem_name.zip", build([Entry(b"\x80\x81\xe9.txt", b"x")])
    yield "data_descriptor.zip", build([
        Entry("dd.txt", text, method=8, flags=0x08, local_zeroed=True)])
    yield "encrypted.zip", build([Entry("secret.txt", b"x" * 12, flags=0x01)])
    yield "method_bzip2.zip", build([Entry("a.bz2", b"BZh9", method=12)])
    yield "method_lzma_directory.zip", build([Entry("d/", method=14)])
    yield "crc_mismatch.zip", build([Entry("a", b"1"), Entry("b", b"2"),
                                     Entry("c", text, method=8, crc=0)])
    yield "short_content.zip", build([Entry("short", b"abc", size=100)])
    yield "duplicate_names.zip", build([Entry("same.txt", b"first"), Entry("same.txt", b"2")])
    # A large entry then a small one of the same name in another case, beside other files:
    # with workers the small one is done first, yet must still be the one that stays.
    large = bytes(4 << 20)
    yield "same_name_large_then_small.zip", build([
        Entry("Same.bin", large, method=8, compressed=raw_deflate(large, 9)),
        Entry("other1.txt", text), Entry("other2.txt", text), Entry("same.BIN", b"small")])
    yield "read_only_hidden.zip", build([Entry("ro.txt", b"x", attr=0x21),
                                         Entry("hidden.txt", b"x", attr=0x02)])
    zeros = bytes(80 << 20)
    yield "bomb.zip", build([Entry("zeros.bin", zeros, method=8, compressed=raw_deflate(zeros, 9))])
    # Deflate64 from an independent encoder, with matches further back than 32 KiB.
    if shutil.which("7z"):
        block = bytes((i * 7919) % 251 for i in range(40000))
        with tempfile.TemporaryDirectory() as tmp:
            far = os.path.join(tmp, "far.bin")
            with open(far, "wb") as f:
                f.write(block + bytes(range(256)) * 64 + block)
            os.utime(far, (1718454610, 1718454610))
            subprocess.run(["7z", "a", "-tzip", "-mm=Deflate64", "deflate64.zip", "far.bin"],
                           cwd=tmp, check=True, stdout=subprocess.DEVNULL)
            with open(os.path.join(tmp, "deflate64.zip"), "rb") as f:
                yield "deflate64.zip", f.read()


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
