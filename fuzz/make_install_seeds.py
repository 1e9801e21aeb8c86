#!/usr/bin/env python3
"""Makes the seed packages of fuzz_install_loop with python3's zipfile: client packages whose
first four file entries meet the target's obstacles (a read-only file, files held open, a
folder), with either separator, and a package whose names collide with each other.

usage: make_install_seeds.py FOLDER
"""
import os
import sys
import warnings
import zipfile


def package(path, entries):
    with zipfile.ZipFile(path, 'w') as archive:
        for name, data, method in entries:
            archive.writestr(zipfile.ZipInfo(name, (2023, 4, 5, 6, 7, 8)), data, compress_type=method)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    deflated, stored = zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED
    package(os.path.join(folder, 'client.zip'), [
        ('QuenvikClient.exe', b'MZ client' * 40, deflated),
        ('bin/core.dll', b'core library', stored),
        ('data/', b'', stored),
        ('data/assets.pak', b'assets ' * 300, deflated),
        ('config/settings.ini', b'[main]\nchannel=1\n', deflated),
        ('readme.txt', b'read me', stored),
    ])
    package(os.path.join(folder, 'backslashes.zip'), [
        ('bin\\QuenvikClient.exe', b'client', deflated),
        ('bin\\plugins\\video.dll', b'video', stored),
        ('bin\\plugins', b'a file where a folder was', stored),
        ('uninstall.exe', b'uninstaller', deflated),
    ])
    # The repeated name is the point of this one.
    warnings.filterwarnings('ignore', 'Duplicate name')
    package(os.path.join(folder, 'collisions.zip'), [
        ('client.exe', b'first', stored),
        ('client.exe', b'second', deflated),
        ('client.exe/inside.txt', b'below a file', stored),
        ('client.exe_old', b'an aside name in the package', stored),
    ])


if __name__ == '__main__':
    main()
