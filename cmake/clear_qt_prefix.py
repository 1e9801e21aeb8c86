#!/usr/bin/env python3
"""Sets the Qt prefix built into a program that links Qt statically to ".", as windeployqt does for
Qt's own DLL: Qt keeps the folder its kit was installed to (qt_prfxpath=...), which names the build
machine's folders and where Qt would look for plugins. With "." the prefix is the program's own
folder. Run by the build after the link, before signing.

usage: clear_qt_prefix.py PROGRAM
"""
import pathlib
import sys

MARKER = b"qt_prfxpath="


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    program = pathlib.Path(sys.argv[1])
    image = bytearray(program.read_bytes())
    start = image.find(MARKER)
    if start < 0 or image.find(MARKER, start + 1) >= 0:
        raise SystemExit(f"{program}: not exactly one {MARKER.decode()} field")
    start += len(MARKER)
    end = image.index(b"\0", start)
    # The field keeps its size: the path's bytes become "." and NULs.
    image[start:end] = b"." + b"\0" * (end - start - 1)
    program.write_bytes(image)


if __name__ == "__main__":
    main()
