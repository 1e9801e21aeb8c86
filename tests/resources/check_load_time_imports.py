#!/usr/bin/env python3
"""Fails when a Windows program imports at load time a DLL that Windows does not protect as a
known DLL: Windows looks for such a DLL in the program's own folder first, so one planted beside
an elevated installer (in a Downloads folder) would run as administrator. Such DLLs must be
delay-loaded (cmake/DelayLoadImports.cmake). Reads the import directory of the PE file itself.

usage: check_load_time_imports.py PROGRAM...
"""
import struct
import sys

# The known DLLs of 64-bit Windows 10 and 11: Microsoft's "Dynamic-link library search order"
# (learn.microsoft.com/windows/win32/dlls/dynamic-link-library-search-order) sends the reader to
# the registry key HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs
# for the list; these are its values there, with ntdll and kernelbase, which every process has
# loaded from System32 before the program's imports are resolved.
KNOWN_DLLS = {
    "advapi32", "bcryptprimitives", "clbcatq", "combase", "comdlg32", "coml2", "difxapi", "gdi32",
    "gdiplus", "imagehlp", "imm32", "kernel32", "kernelbase", "msctf", "msvcrt", "normaliz", "nsi",
    "ntdll", "ole32", "oleaut32", "psapi", "rpcrt4", "sechost", "setupapi", "shcore", "shell32",
    "shlwapi", "ucrtbase", "user32", "wldap32", "wow64", "wow64cpu", "wow64win", "ws2_32",
}

IMPORT_DIRECTORY = 1
IMPORT_DESCRIPTOR_SIZE = 20
IMPORT_DESCRIPTOR_NAME = 12  # the offset of the DLL name's address in a descriptor


class PeImage:
    """The headers of a PE file, enough to read its import directories."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("not a PE file: no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("not a PE file: no PE signature")
        sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        if magic not in (0x10B, 0x20B):
            raise ValueError("not a PE file: unknown optional header")
        count_offset = optional + (108 if magic == 0x20B else 92)
        count = struct.unpack_from("<I", data, count_offset)[0]
        self.directories = [struct.unpack_from("<II", data, count_offset + 4 + 8 * k) for k in range(count)]
        table = optional + optional_size
        self.sections = [struct.unpack_from("<8xIIII", data, table + 40 * k) for k in range(sections)]

    def offset(self, rva):
        """The file offset of a relative virtual address."""
        for virtual_size, virtual_address, raw_size, raw_offset in self.sections:
            if virtual_address <= rva < virtual_address + max(virtual_size, raw_size):
                return raw_offset + rva - virtual_address
        raise ValueError(f"address {rva:#x} is in no section")

    def text(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii")

    def imported_dlls(self):
        """The DLL names of the import directory: its descriptors until an empty one."""
        if IMPORT_DIRECTORY >= len(self.directories) or self.directories[IMPORT_DIRECTORY][0] == 0:
            return []
        entry = self.offset(self.directories[IMPORT_DIRECTORY][0])
        names = []
        while any(self.data[entry:entry + IMPORT_DESCRIPTOR_SIZE]):
            names.append(self.text(struct.unpack_from("<I", self.data, entry + IMPORT_DESCRIPTOR_NAME)[0]))
            entry += IMPORT_DESCRIPTOR_SIZE
        return names


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    status = 0
    for program in sys.argv[1:]:
        with open(program, "rb") as file:
            image = PeImage(file.read())
        load_time = image.imported_dlls()
        print(f"{program} imports at load time: {' '.join(load_time)}")
        for dll in load_time:
            if dll.lower().removesuffix(".dll") not in KNOWN_DLLS:
                print(f"{program} imports {dll} at load time, which is not a known DLL")
                status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
