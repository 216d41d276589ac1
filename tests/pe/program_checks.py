"""The checks of a built Kelbrin program: what it is, what it loads, and the resources it carries.

Each check returns a list of faults (empty when it passes), so that one run reports them all.
"""
import os
import struct
import subprocess
import tempfile
import xml.etree.ElementTree as ET
import zlib

import pe_file

# The DLLs the program may import, all present on every Windows from Vista on: those it
# imports now (kernel32, user32, gdi32, shell32, ole32, msvcrt), the other system libraries
# it links against, and those it loads at run time from the system folder (urlmon, wininet,
# bcrypt, comctl32). The program is linked statically, so the C++ run time, libgcc, winpthread and
# zlib must never appear; a new DLL here is a decision, not an accident.
SYSTEM_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "ole32.dll", "msvcrt.dll",
    "oleaut32.dll", "shlwapi.dll", "windowscodecs.dll",
    "urlmon.dll", "wininet.dll", "comctl32.dll", "bcrypt.dll",
}

SUBSYSTEM_GUI = 2

ASM_V1 = "urn:schemas-microsoft-com:asm.v1"
ASM_V3 = "urn:schemas-microsoft-com:asm.v3"
COMPATIBILITY = "urn:schemas-microsoft-com:compatibility.v1"
SETTINGS_2005 = "http://schemas.microsoft.com/SMI/2005/WindowsSettings"
SETTINGS_2016 = "http://schemas.microsoft.com/SMI/2016/WindowsSettings"

SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}": "Vista",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "10",
}

VERSION_STRINGS = {
    "FileDescription": "Kelbrin",
    "FileVersion": "1.0.0.0",
    "ProductName": "Kelbrin",
    "ProductVersion": "1.0.0.0",
}
VERSION_LANGUAGE = (0x0416, 1200)  # Portuguese (Brazil), UTF-16
VERSION_FIXED = (1, 0, 0, 0)

ICON_SIZE = 48
PICTURE_SIZE = (969, 596)


def check_machine(pe, machine):
    actual = pe_file.MACHINES.get(pe.machine, hex(pe.machine))
    return [] if actual == machine else [f"machine is {actual}, expected {machine}"]


def check_subsystem(pe):
    if pe.subsystem != SUBSYSTEM_GUI:
        return [f"subsystem is {pe.subsystem}, expected {SUBSYSTEM_GUI} (GUI)"]
    return []


def check_imports(pe, objdump=None):
    dlls = pe.imported_dlls()
    faults = [f"imports {name}, which is not a system DLL"
              for name in dlls if name.lower() not in SYSTEM_DLLS]
    if objdump:
        # An independent reader must see the same direct imports.
        with tempfile.TemporaryDirectory() as folder:
            copy = os.path.join(folder, "program.exe")
            with open(copy, "wb") as f:
                f.write(pe.data)
            run = subprocess.run([objdump, "-p", copy], capture_output=True)
        if run.returncode != 0:
            return faults + [f"{objdump} cannot read the file: {run.stderr.decode(errors='replace')}"]
        listing = run.stdout.decode("ascii", "replace")
        theirs = sorted(line.split("DLL Name:")[1].strip().lower()
                        for line in listing.splitlines() if "DLL Name:" in line)
        ours = sorted(name.lower() for name in pe.imported_dlls_direct())
        if theirs != ours:
            faults.append(f"objdump lists imports {theirs}, this reader {ours}")
    return faults


def check_manifest(pe):
    try:
        text = pe.resource(pe_file.RT_MANIFEST, 1)
        root = ET.fromstring(text)
    except (pe_file.PeError, ET.ParseError) as e:
        return [f"manifest: {e}"]
    faults = []

    def find(path):
        return root.findall(path, {"v1": ASM_V1, "v3": ASM_V3, "c": COMPATIBILITY,
                                   "s5": SETTINGS_2005, "s6": SETTINGS_2016})

    wanted = {"type": "win32", "name": "Microsoft.Windows.Common-Controls",
              "version": "6.0.0.0", "processorArchitecture": "*",
              "publicKeyToken": "6595b64144ccf1df", "language": "*"}
    identities = find("v1:dependency/v1:dependentAssembly/v1:assemblyIdentity")
    if not any(all(i.get(k) == v for k, v in wanted.items()) for i in identities):
        faults.append("manifest: no dependency on Common-Controls 6.0.0.0 "
                      "(any processor, any language)")

    levels = [(e.get("level"), e.get("uiAccess")) for e in
              find("v3:trustInfo/v3:security/v3:requestedPrivileges/v3:requestedExecutionLevel")]
    if levels != [("asInvoker", "false")]:
        faults.append(f"manifest: execution levels {levels}, expected asInvoker without UI access")

    ids = {e.get("Id", "").lower() for e in find("c:compatibility/c:application/c:supportedOS")}
    if ids != set(SUPPORTED_OS):
        missing = [SUPPORTED_OS[i] for i in SUPPORTED_OS if i not in ids]
        extra = sorted(ids - set(SUPPORTED_OS))
        faults.append(f"manifest: supported systems lack {missing}, add {extra}")

    settings = "v3:application/v3:windowsSettings/"
    aware = [(e.text or "").strip() for e in find(settings + "s5:dpiAware")]
    if aware != ["true/pm"]:
        faults.append(f"manifest: dpiAware is {aware}, expected ['true/pm'] (2005 settings)")
    awareness = [(e.text or "").strip() for e in find(settings + "s6:dpiAwareness")]
    if awareness != ["PerMonitorV2"]:
        faults.append(f"manifest: dpiAwareness is {awareness}, "
                      "expected ['PerMonitorV2'] (2016 settings)")
    return faults


def check_icon(pe):
    groups = [n for (t, n, _) in pe.resources() if t == pe_file.RT_GROUP_ICON]
    if groups != ["MAINICON"]:
        return [f"icon groups are {groups}, expected only MAINICON"]
    group = pe.resource(pe_file.RT_GROUP_ICON, "MAINICON")
    if len(group) < 6:
        return ["icon: group header is cut short"]
    _, kind, count = struct.unpack_from("<HHH", group)
    if kind != 1 or count != 1 or len(group) != 6 + 14 * count:
        return [f"icon: group of type {kind} holds {count} images, expected one icon image"]
    width, height, _, _, _, bits, _, icon_id = struct.unpack_from("<BBBBHHIH", group, 6)
    faults = []
    if (width, height, bits) != (ICON_SIZE, ICON_SIZE, 32):
        faults.append(f"icon: entry is {width}x{height} at {bits} bpp, "
                      f"expected {ICON_SIZE}x{ICON_SIZE} at 32 bpp")
    try:
        image = pe.resource(pe_file.RT_ICON, icon_id)
    except pe_file.PeError as e:
        return faults + [f"icon: {e}"]
    if len(image) < 40:
        return faults + ["icon: image header is cut short"]
    size, w, h, _, bpp = struct.unpack_from("<IiiHH", image)
    if (size, w, h, bpp) != (40, ICON_SIZE, 2 * ICON_SIZE, 32):
        faults.append(f"icon: image is a {w}x{h} bitmap at {bpp} bpp (header {size}), "
                      f"expected {ICON_SIZE}x{2 * ICON_SIZE} at 32 bpp")
    else:
        pixels = image[40:40 + ICON_SIZE * ICON_SIZE * 4]
        alphas = set(pixels[3::4])
        if len(pixels) < ICON_SIZE * ICON_SIZE * 4 or alphas <= {0} or alphas == {255}:
            faults.append("icon: its 32-bit image has no alpha channel in use")
    return faults


def _version_block(data, at):
    """One node of the version record: (key, value bytes, children start, end)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    if length < 6 or end > len(data):
        raise ValueError(f"version block at {at} has a bad length {length}")
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
        if key_end >= end:
            raise ValueError(f"version block at {at} has an unterminated key")
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    value_size = value_length * 2 if kind == 1 else value_length  # text counts characters
    children = (value_at + value_size + 3) & ~3
    return key, data[value_at:value_at + value_size], children, end


def _version_children(data, at, end):
    while at < end:
        key, value, children, block_end = _version_block(data, at)
        yield key, value, children, block_end
        at = (block_end + 3) & ~3


def check_version(pe):
    try:
        data = pe.resource(pe_file.RT_VERSION, 1)
        key, fixed, children, end = _version_block(data, 0)
        if key != "VS_VERSION_INFO" or len(fixed) != 52:
            return [f"version: record starts with {key!r} and a fixed part of {len(fixed)} bytes"]
        faults = []
        signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", fixed)
        split = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
        if signature != 0xFEEF04BD:
            faults.append("version: the fixed part has a bad signature")
        for what, version in (("file", split(file_ms, file_ls)),
                              ("product", split(product_ms, product_ls))):
            if version != VERSION_FIXED:
                faults.append(f"version: fixed {what} version is {version}, expected {VERSION_FIXED}")

        tables, translations = {}, []
        for key, value, sub, sub_end in _version_children(data, children, end):
            if key == "StringFileInfo":
                for table, _, strings_at, table_end in _version_children(data, sub, sub_end):
                    tables[table.upper()] = {
                        name: text.decode("utf-16-le").rstrip("\0")
                        for name, text, _, _ in _version_children(data, strings_at, table_end)}
            elif key == "VarFileInfo":
                for var, value, _, _ in _version_children(data, sub, sub_end):
                    if var == "Translation":
                        translations += [struct.unpack_from("<HH", value, i)
                                         for i in range(0, len(value) - 3, 4)]
    except (pe_file.PeError, ValueError, struct.error, UnicodeDecodeError) as e:
        return [f"version: {e}"]

    language = "%04X%04X" % VERSION_LANGUAGE
    if list(tables) != [language]:
        faults.append(f"version: string tables {list(tables)}, expected [{language}]")
    elif tables[language] != VERSION_STRINGS:
        faults.append(f"version: strings {tables[language]}, expected {VERSION_STRINGS}")
    if translations != [VERSION_LANGUAGE]:
        faults.append(f"version: translations {translations}, expected [{VERSION_LANGUAGE}]")
    return faults


def check_picture(pe):
    try:
        png = pe.resource(pe_file.RT_RCDATA, "IMAGE1")
    except pe_file.PeError as e:
        return [f"picture: {e}"]
    if png[:8] != b"\x89PNG\r\n\x1a\n":
        return ["picture: IMAGE1 is not a PNG"]
    chunks, at = [], 8
    while at + 12 <= len(png):
        length, kind = struct.unpack_from(">I4s", png, at)
        body = png[at + 8:at + 8 + length]
        if len(body) != length or at + 12 + length > len(png):
            return [f"picture: chunk {kind!r} runs past the end"]
        (crc,) = struct.unpack_from(">I", png, at + 8 + length)
        if crc != zlib.crc32(kind + body) & 0xFFFFFFFF:
            return [f"picture: chunk {kind!r} has a bad CRC"]
        chunks.append((kind, body))
        at += 12 + length
        if kind == b"IEND":
            break
    kinds = [k for k, _ in chunks]
    if not kinds or kinds[0] != b"IHDR" or kinds[-1] != b"IEND":
        return [f"picture: chunks {kinds} do not run from IHDR to IEND"]
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    faults = []
    if (width, height) != PICTURE_SIZE:
        faults.append(f"picture: {width}x{height}, expected {PICTURE_SIZE[0]}x{PICTURE_SIZE[1]}")
    if (depth, colour) != (8, 6):
        faults.append(f"picture: depth {depth} colour type {colour}, expected 8-bit RGBA (6)")
    first_data = kinds.index(b"IDAT") if b"IDAT" in kinds else len(kinds)
    for needed in (b"sRGB", b"gAMA"):
        if needed not in kinds[:first_data]:
            faults.append(f"picture: no {needed.decode()} chunk before the image data")
    if not faults:
        try:
            pixels = zlib.decompress(b"".join(b for k, b in chunks if k == b"IDAT"))
        except zlib.error as e:
            return [f"picture: image data does not inflate: {e}"]
        if interlace == 0 and len(pixels) != height * (1 + width * 4):
            faults.append(f"picture: image data holds {len(pixels)} bytes, "
                          f"expected {height * (1 + width * 4)}")
    return faults


# The updater is downloaded and started by every installation: it stays within 1 MiB, with its
# ZIP engine and libdeflate inside.
MAX_SIZE = 1 << 20


def check_size(pe):
    size = len(pe.data)
    return [] if size <= MAX_SIZE else [f"{size} bytes, more than {MAX_SIZE}"]


def check_program(pe, machine, objdump=None):
    """Every check, as (name, faults)."""
    return [
        ("size", check_size(pe)),
        ("machine", check_machine(pe, machine)),
        ("subsystem", check_subsystem(pe)),
        ("imports", check_imports(pe, objdump)),
        ("manifest", check_manifest(pe)),
        ("icon", check_icon(pe)),
        ("version", check_version(pe)),
        ("picture", check_picture(pe)),
    ]
