#!/usr/bin/env python3
"""Checks that the third-party notices name every library that the installer's link took code from:
each archive a member of which the link map shows included, and each object file it loaded, apart
from the project's own (given as paths relative to the build folder, or inside it).

usage: check_notices_cover_link.py LINK_MAP NOTICES BUILD_FOLDER
"""
import pathlib
import re
import sys

ARCHIVE_MEMBER = re.compile(r"^(\S+\.a)\(.*\)$")
LOADED_OBJECT = re.compile(r"^LOAD (\S+\.o)$")


def linked_files(link_map, build_folder):
    """The third-party archives and objects the link took in."""
    files = set()
    for line in link_map.read_text(errors="replace").splitlines():
        match = ARCHIVE_MEMBER.match(line) or LOADED_OBJECT.match(line)
        if not match:
            continue
        path = pathlib.Path(match.group(1))
        if path.is_absolute() and not path.resolve().is_relative_to(build_folder):
            files.add(path.name)
    return files


def listed_libraries(notices):
    """The names of every "Libraries:" list, with its indented continuation lines."""
    names = set()
    listing = False
    for line in notices.read_text(encoding="utf-8").splitlines():
        if line.startswith("Libraries: "):
            listing = True
            line = line[len("Libraries: "):]
        elif not (listing and line.startswith("  ")):
            listing = False
            continue
        names.update(line.split())
    return names


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    link_map, notices, build_folder = (pathlib.Path(argument) for argument in sys.argv[1:])
    linked = linked_files(link_map, build_folder.resolve())
    if not linked:
        raise SystemExit(f"no third-party library in {link_map}: not a link map of the installer?")
    missing = sorted(linked - listed_libraries(notices))
    print(f"{len(linked)} third-party libraries and objects linked:", " ".join(sorted(linked)))
    if missing:
        raise SystemExit(f"not in the third-party notices: {' '.join(missing)}")


if __name__ == "__main__":
    main()
