#!/usr/bin/env python3
"""Writes a package's entries as unpack_floor takes them (see unpack_floor.cpp): LIST, a line per
entry, and DATA, the files' contents one after another. A file's time is its DOS date-time read as
UTC: the floor sets it, and what it is does not change the cost.

usage: make_floor_input.py PACKAGE LIST DATA
"""
import calendar
import sys
import zipfile

# 100 ns intervals from 1601-01-01, the start of Windows file times, to 1970-01-01.
UNIX_EPOCH_AS_FILETIME = 116444736000000000


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    package, list_path, data_path = sys.argv[1:]
    with zipfile.ZipFile(package) as archive, open(list_path, "w", encoding="utf-8", newline="\n") as listing, \
            open(data_path, "wb") as data:
        for entry in archive.infolist():
            if "\t" in entry.filename or "\n" in entry.filename:
                raise SystemExit(f"an entry name the list cannot hold: {entry.filename!r}")
            if entry.is_dir():
                listing.write(f"D\t{entry.filename}\n")
                continue
            time = UNIX_EPOCH_AS_FILETIME + calendar.timegm(entry.date_time + (0, 0, 0)) * 10_000_000
            listing.write(f"F\t{entry.file_size}\t{time}\t{entry.filename}\n")
            data.write(archive.read(entry))


if __name__ == "__main__":
    main()
