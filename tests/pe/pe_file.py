"""A small reader of Windows PE files: machine, subsystem, imported DLLs and resources.

Only what the checks of the built programs need. Every read is bounds-checked and raises
PeError, so a damaged file fails a check instead of crashing it.
"""
import struct

RT_ICON = 3
RT_RCDATA = 10
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24

MACHINES = {0x014C: "i386", 0x8664: "x86-64"}

_DIR_IMPORT = 1
_DIR_RESOURCE = 2
_DIR_DELAY_IMPORT = 13


class PeError(Exception):
    pass


class PeFile:
    def __init__(self, data):
        self.data = bytes(data)
        if self._read("<2s", 0)[0] != b"MZ":
            raise PeError("no MZ signature")
        pe = self._read("<I", 0x3C)[0]
        if self._read("<4s", pe)[0] != b"PE\0\0":
            raise PeError("no PE signature")
        (self.machine, sections, _, _, _, optional_size, _) = self._read("<HHIIIHH", pe + 4)
        optional = pe + 24
        magic = self._read("<H", optional)[0]
        if magic not in (0x10B, 0x20B):
            raise PeError(f"unknown optional-header magic {magic:#x}")
        self.subsystem = self._read("<H", optional + 68)[0]
        dirs_at = optional + (96 if magic == 0x10B else 112)
        dir_count = self._read("<I", dirs_at - 4)[0]
        self._dirs = [self._read("<II", dirs_at + 8 * i) for i in range(min(dir_count, 16))]
        self._sections = []
        table = optional + optional_size
        for i in range(sections):
            (vsize, vaddr, raw_size, raw_at) = self._read("<IIII", table + 40 * i + 8)
            self._sections.append((vaddr, max(vsize, raw_size), raw_at, raw_size))

    # --- raw access -------------------------------------------------------------------

    def _read(self, fmt, at):
        size = struct.calcsize(fmt)
        if at < 0 or at + size > len(self.data):
            raise PeError(f"read of {size} bytes at {at:#x} is outside the file")
        return struct.unpack_from(fmt, self.data, at)

    def offset(self, rva):
        """File offset of a relative virtual address."""
        for vaddr, vsize, raw_at, raw_size in self._sections:
            if vaddr <= rva < vaddr + vsize and rva - vaddr < raw_size:
                return raw_at + rva - vaddr
        raise PeError(f"address {rva:#x} lies in no section")

    def _directory(self, index):
        return self._dirs[index] if index < len(self._dirs) else (0, 0)

    def _c_string(self, rva):
        at = self.offset(rva)
        end = self.data.find(b"\0", at, at + 512)
        if end < 0:
            raise PeError(f"unterminated name at {rva:#x}")
        return self.data[at:end].decode("ascii", "replace")

    # --- imports ----------------------------------------------------------------------

    def imported_dlls(self):
        """Names of every DLL the file imports, directly or delay-loaded, in file order."""
        return self.imported_dlls_direct() + self._import_names(_DIR_DELAY_IMPORT, 32, 4)

    def imported_dlls_direct(self):
        return self._import_names(_DIR_IMPORT, 20, 12)

    def _import_names(self, index, entry_size, name_field):
        """DLL names of an import table: entries of entry_size bytes, each holding the
        address of its DLL's name at name_field, ended by an entry of zeros."""
        rva, _ = self._directory(index)
        if rva == 0:
            return []
        at = self.offset(rva)
        names = []
        for i in range(4096):  # the terminator ends any real table long before this
            entry = self.data[at + i * entry_size:at + (i + 1) * entry_size]
            if len(entry) < entry_size:
                raise PeError("import table runs past the end of the file")
            if entry == bytes(entry_size):
                return names
            names.append(self._c_string(struct.unpack_from("<I", entry, name_field)[0]))
        raise PeError("import table has no terminator")

    # --- resources --------------------------------------------------------------------

    def resources(self):
        """Every resource as {(type, name, language): bytes}; names are ints or strings."""
        return {key: self.data[at:at + size] for key, (at, size) in self.resource_spans().items()}

    def resource_spans(self):
        """Where each resource lies in the file: {(type, name, language): (offset, size)}."""
        rva, _ = self._directory(_DIR_RESOURCE)
        if rva == 0:
            return {}
        base = self.offset(rva)
        found = {}
        self._walk(base, base, (), found)
        return found

    def _walk(self, base, at, path, found):
        named, numbered = self._read("<HH", at + 12)
        for i in range(named + numbered):
            name_field, target = self._read("<II", at + 16 + 8 * i)
            if name_field & 0x80000000:
                name_at = base + (name_field & 0x7FFFFFFF)
                length = self._read("<H", name_at)[0]
                name = self.data[name_at + 2:name_at + 2 + 2 * length].decode("utf-16-le")
            else:
                name = name_field
            key = path + (name,)
            if target & 0x80000000:
                if len(key) >= 3:
                    raise PeError("resource tree is deeper than type, name and language")
                self._walk(base, base + (target & 0x7FFFFFFF), key, found)
            else:
                if len(key) != 3:
                    raise PeError(f"resource data at the wrong depth: {key}")
                data_rva, size = self._read("<II", base + target)
                data_at = self.offset(data_rva)
                if data_at + size > len(self.data):
                    raise PeError(f"resource {key} runs past the end of the file")
                found[key] = (data_at, size)

    def resource(self, kind, name):
        """The one resource of this type and name (any language); PeError when not exactly one."""
        at, size = self.resource_span(kind, name)
        return self.data[at:at + size]

    def resource_span(self, kind, name):
        matches = [v for (t, n, _), v in self.resource_spans().items() if t == kind and n == name]
        if len(matches) != 1:
            raise PeError(f"{len(matches)} resources of type {kind} named {name!r}, expected 1")
        return matches[0]


def read(path):
    with open(path, "rb") as f:
        return PeFile(f.read())
