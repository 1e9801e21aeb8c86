#!/usr/bin/env python3
"""Reads two Windows files that the installer leaves behind under Wine, for the end-to-end test and
the demo:

  windows_files.py reg-values FILE   the values of a `reg export` file (UTF-16), one a line, as
                                     NAME<TAB>TYPE<TAB>VALUE with TYPE REG_SZ or REG_DWORD (decimal)
  windows_files.py lnk-target FILE   the target path of a shell link (.lnk)
"""
import re
import struct
import sys


def reg_values(path):
    text = open(path, 'rb').read().decode('utf-16')
    values = []
    for line in text.splitlines():
        match = re.match(r'^"((?:[^"\\]|\\.)*)"=(.*)$', line)
        if not match:
            continue
        name, data = match.group(1), match.group(2)
        if data.startswith('"'):
            values.append((name, 'REG_SZ', re.sub(r'\\(.)', r'\1', data[1:-1])))
        elif data.startswith('dword:'):
            values.append((name, 'REG_DWORD', str(int(data[6:], 16))))
        else:
            values.append((name, 'other', data))
    for name, kind, value in sorted(values):
        print(f'{name}\t{kind}\t{value}')


def lnk_target(path):
    """The local base path of the link's LinkInfo (the shell link format, [MS-SHLLINK] 2.3)."""
    data = open(path, 'rb').read()
    header_size, = struct.unpack_from('<I', data, 0)
    if header_size != 0x4C or data[4:20] != bytes.fromhex('0114020000000000c000000000000046'):
        sys.exit(f'{path}: not a shell link')
    flags, = struct.unpack_from('<I', data, 20)
    offset = header_size
    if flags & 0x1:  # HasLinkTargetIDList
        id_list_size, = struct.unpack_from('<H', data, offset)
        offset += 2 + id_list_size
    if not flags & 0x2:  # HasLinkInfo
        sys.exit(f'{path}: no link information')
    info = data[offset:]
    info_header_size, info_flags, = struct.unpack_from('<4xII', info, 0)
    if not info_flags & 0x1:  # VolumeIDAndLocalBasePath
        sys.exit(f'{path}: no local target')
    if info_header_size >= 0x24:  # the Unicode form is there
        unicode_offset, = struct.unpack_from('<I', info, 28)
        end = unicode_offset
        while info[end:end + 2] != b'\0\0':
            end += 2
        print(info[unicode_offset:end].decode('utf-16-le'))
    else:
        base_offset, = struct.unpack_from('<I', info, 16)
        print(info[base_offset:info.index(b'\0', base_offset)].decode('cp1252'))


if __name__ == '__main__':
    if len(sys.argv) != 3 or sys.argv[1] not in ('reg-values', 'lnk-target'):
        sys.exit(__doc__)
    sys.stdout.reconfigure(encoding='utf-8')
    {'reg-values': reg_values, 'lnk-target': lnk_target}[sys.argv[1]](sys.argv[2])
