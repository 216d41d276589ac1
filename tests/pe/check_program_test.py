#!/usr/bin/env python3
"""Proves the program checks catch what they promise: check_program_test.py GOOD_EXE MACHINE

Each case damages one thing in a copy of a good program, in memory, and expects the
check for it to report exactly that fault while the good program passes every check.
"""
import struct
import sys
import unittest
import zlib

import pe_file
import program_checks

GOOD = None      # bytes of the good program
MACHINE = None


def replace_in_resource(kind, name, old, new, count=1):
    """A damage that replaces text of the same length inside one resource."""
    assert len(old) == len(new)

    def damage(data):
        at, size = pe_file.PeFile(data).resource_span(kind, name)
        body = data[at:at + size]
        assert old in body, f"{old!r} is not in resource {name!r}"
        return data[:at] + body.replace(old, new, count) + data[at + size:]
    return damage


def in_resource(kind, name, change):
    """A damage made by change(bytearray) on one resource, kept at the same size."""
    def damage(data):
        at, size = pe_file.PeFile(data).resource_span(kind, name)
        body = bytearray(data[at:at + size])
        change(body)
        assert len(body) == size
        return data[:at] + bytes(body) + data[at + size:]
    return damage


def png_chunk(kind, change):
    """Changes the body or type of one PNG chunk of the picture and mends its CRC."""
    def edit(png):
        at = 8
        while png[at + 4:at + 8] != kind:
            at += 12 + struct.unpack_from(">I", png, at)[0]
        length = struct.unpack_from(">I", png, at)[0]
        new_kind, body = change(bytes(png[at + 4:at + 8]), bytearray(png[at + 8:at + 8 + length]))
        png[at + 4:at + 8 + length] = new_kind + body
        png[at + 8 + length:at + 12 + length] = struct.pack(">I", zlib.crc32(new_kind + body))
    return in_resource(pe_file.RT_RCDATA, "IMAGE1", edit)


def set_bytes(body, at, value):
    body[at:at + len(value)] = value


def coff_field(offset, fmt, value):
    def damage(data):
        at = struct.unpack_from("<I", data, 0x3C)[0] + offset
        return data[:at] + struct.pack(fmt, value) + data[at + struct.calcsize(fmt):]
    return damage


def utf16(text):
    return text.encode("utf-16-le")


MANIFEST = (pe_file.RT_MANIFEST, 1)
VERSION = (pe_file.RT_VERSION, 1)
GROUP = (pe_file.RT_GROUP_ICON, "MAINICON")


def icon_image(change):
    def damage(data):
        group = pe_file.PeFile(data).resource(*GROUP)
        icon_id = struct.unpack_from("<H", group, 6 + 12)[0]
        return in_resource(pe_file.RT_ICON, icon_id, change)(data)
    return damage


def all_opaque(body):
    for i in range(40 + 3, 40 + 48 * 48 * 4, 4):
        body[i] = 255


# (what is damaged, the damage, the check that must fail, text its fault must contain)
CASES = [
    ("over 1 MiB", lambda d: d + bytes(1 << 20), "size", "more than 1048576"),
    ("another machine", coff_field(4, "<H", 0x01C4), "machine", "machine is"),
    ("console subsystem", coff_field(24 + 68, "<H", 3), "subsystem", "subsystem is 3"),
    ("zlib DLL imported", lambda d: d.replace(b"msvcrt.dll\0", b"zlib1.dll\0\0"),
     "imports", "imports zlib1.dll"),
    ("DPI awareness v1", replace_in_resource(*MANIFEST, b"PerMonitorV2", b"PerMonitorV1"),
     "manifest", "dpiAwareness is ['PerMonitorV1']"),
    ("dpiAwareness outside its namespace",
     replace_in_resource(*MANIFEST, b"SMI/2016/", b"SMI/2017/"), "manifest", "dpiAwareness is []"),
    ("system-DPI aware only", replace_in_resource(*MANIFEST, b">true/pm<", b">true/no<"),
     "manifest", "dpiAware is ['true/no']"),
    ("common controls 5", replace_in_resource(*MANIFEST, b'"6.0.0.0"', b'"5.8.0.0"'),
     "manifest", "Common-Controls 6.0.0.0"),
    ("common controls of one processor",
     replace_in_resource(*MANIFEST, b'processorArchitecture="*" publicKeyToken',
                         b'processorArchitecture="x" publicKeyToken'),
     "manifest", "Common-Controls 6.0.0.0"),
    ("UI access", replace_in_resource(*MANIFEST, b'uiAccess="false"', b'uiAccess="true" '),
     "manifest", "execution levels [('asInvoker', 'true')]"),
    ("Windows 10 id wrong", replace_in_resource(*MANIFEST, b"8e0f7a12", b"8e0f7a13"),
     "manifest", "lack ['10']"),
    ("manifest cut short", replace_in_resource(*MANIFEST, b"</assembly>", b"</assembly "),
     "manifest", "manifest:"),
    ("icon entry of 8 bpp", in_resource(*GROUP, lambda b: set_bytes(b, 6 + 6, b"\x08\x00")),
     "icon", "at 8 bpp, expected 48x48 at 32 bpp"),
    ("icon entry of 32 px", in_resource(*GROUP, lambda b: set_bytes(b, 6, b"\x20\x20")),
     "icon", "entry is 32x32"),
    ("two icon images", in_resource(*GROUP, lambda b: set_bytes(b, 4, b"\x02\x00")),
     "icon", "holds 2 images"),
    ("icon bitmap of 24 bpp", icon_image(lambda b: set_bytes(b, 14, b"\x18\x00")),
     "icon", "at 24 bpp"),
    ("icon without alpha", icon_image(all_opaque), "icon", "no alpha channel"),
    ("fixed file version 1.0.0.1", in_resource(*VERSION, lambda b: set_bytes(
        b, b.find(b"\xbd\x04\xef\xfe") + 12, struct.pack("<I", 1))),
     "version", "fixed file version is (1, 0, 0, 1)"),
    ("fixed product version 2.0.0.0", in_resource(*VERSION, lambda b: set_bytes(
        b, b.find(b"\xbd\x04\xef\xfe") + 16, struct.pack("<I", 0x20000))),
     "version", "fixed product version is (2, 0, 0, 0)"),
    ("other description", replace_in_resource(*VERSION, utf16("Kelbrin"), utf16("Kelbrim")),
     "version", "'FileDescription': 'Kelbrim'"),
    ("file version string", replace_in_resource(*VERSION, utf16("1.0.0.0"), utf16("1.0.0.9")),
     "version", "'FileVersion': '1.0.0.9'"),
    ("an extra name", replace_in_resource(*VERSION, utf16("ProductName"), utf16("CompanyName")),
     "version", "'CompanyName': 'Kelbrin'"),
    ("English string table", replace_in_resource(*VERSION, utf16("0416"), utf16("0409")),
     "version", "string tables ['040904B0']"),
    ("English translation", replace_in_resource(*VERSION, b"\x16\x04\xb0\x04", b"\x09\x04\xb0\x04"),
     "version", "translations [(1033, 1200)]"),
    ("picture not a PNG", in_resource(pe_file.RT_RCDATA, "IMAGE1", lambda b: set_bytes(b, 1, b"JPG")),
     "picture", "not a PNG"),
    ("picture chunk damaged", in_resource(pe_file.RT_RCDATA, "IMAGE1", lambda b: set_bytes(b, 16, b"\x04")),
     "picture", "b'IHDR' has a bad CRC"),
    ("picture in RGB", png_chunk(b"IHDR", lambda k, b: (k, b[:9] + b"\x02" + b[10:])),
     "picture", "colour type 2"),
    ("picture 16 bits deep", png_chunk(b"IHDR", lambda k, b: (k, b[:8] + b"\x10" + b[9:])),
     "picture", "depth 16"),
    ("picture wider", png_chunk(b"IHDR", lambda k, b: (k, struct.pack(">I", 970) + b[4:])),
     "picture", "970x596"),
    ("picture without sRGB", png_chunk(b"sRGB", lambda k, b: (b"sRGb", b)),
     "picture", "no sRGB chunk"),
    ("picture without gAMA", png_chunk(b"gAMA", lambda k, b: (b"gAMb", b)),
     "picture", "no gAMA chunk"),
]


class ProgramChecks(unittest.TestCase):
    def faults(self, data):
        return dict(program_checks.check_program(pe_file.PeFile(data), MACHINE))

    def test_good_program_passes_every_check(self):
        self.assertEqual({k: v for k, v in self.faults(GOOD).items() if v}, {})

    def test_each_damage_is_reported_by_its_check(self):
        for what, damage, check, text in CASES:
            with self.subTest(what):
                faults = self.faults(damage(GOOD))
                self.assertTrue(any(text in f for f in faults[check]),
                                f"{check} reported {faults[check]}, expected {text!r}")
                others = {k: v for k, v in faults.items() if v and k != check}
                self.assertEqual(others, {}, "only the damaged part may fail")


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        GOOD = f.read()
    MACHINE = sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
