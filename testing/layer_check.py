#!/usr/bin/env python3
"""Keeps a library's source folders in the layers its order file writes down.

    layer_check.py LIBRARY_DIR INCLUDE_PREFIX ORDER_FILE [--min-sources N]

The order file names the folders of LIBRARY_DIR/src, lowest layer first, one layer a
line; folders sharing a line are peers that may not include each other. A file of a
folder may include its own folder and the folders of lower layers only. A file's
folder is the first folder under src/ or under include/INCLUDE_PREFIX/; a flat
public header belongs to the folder of the source of the same name.

Every header under include/INCLUDE_PREFIX/ must sit in a folder that src/ has, and
every folder of src/ must be in the order. With --min-sources, every folder of src/
holds at least N sources (.cpp), so that no folder stands for a single file. Exits 1 naming each fault, with the
include lines that make it.
"""

import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_SUFFIXES = ('.cpp', '.hpp', '.h', '.def')


def read_order(path):
    ranks = {}
    rank = 0
    with open(path, encoding='utf-8') as lines:
        for number, line in enumerate(lines, 1):
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            for folder in line.split():
                if folder in ranks:
                    raise SystemExit(f'{path}:{number}: {folder} is named twice')
                ranks[folder] = rank
            rank += 1
    return ranks


def files_under(base):
    for root, _, names in os.walk(base):
        for name in sorted(names):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(root, name)


def main(argv):
    min_sources = 0
    if len(argv) == 6 and argv[4] == '--min-sources':
        min_sources = int(argv[5])
        argv = argv[:4]
    if len(argv) != 4:
        raise SystemExit(__doc__)
    library, prefix, order_path = argv[1:]
    src = os.path.join(library, 'src')
    public = os.path.join(library, 'include', prefix)
    folders = {d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d))}
    ranks = read_order(order_path)
    faults = []

    for folder in sorted(folders - ranks.keys()):
        faults.append(f'{folder}/ is in no layer of {order_path}')
    for folder in sorted(ranks.keys() - folders):
        faults.append(f'{order_path} names {folder}, which src/ lacks')

    for folder in sorted(folders):
        count = sum(1 for path in files_under(os.path.join(src, folder)) if path.endswith('.cpp'))
        if count < min_sources:
            faults.append(f'{folder}/ holds {count} source(s): fold it into the folder that uses it')

    # A flat public header belongs to the folder of its source.
    stem_folder = {}
    for path in files_under(src):
        parts = os.path.relpath(path, src).split(os.sep)
        if len(parts) > 1:
            stem_folder.setdefault(os.path.splitext(parts[-1])[0], parts[0])

    def folder_of_public(relative):
        parts = relative.split('/')
        if len(parts) > 1:
            return parts[0]
        return stem_folder.get(os.path.splitext(parts[0])[0])

    def folder_of_include(target):
        if target.startswith(prefix + '/'):
            return folder_of_public(target[len(prefix) + 1:])
        first = target.split('/', 1)[0]
        return first if '/' in target and first in folders else None

    owned = []
    for path in files_under(src):
        parts = os.path.relpath(path, src).split(os.sep)
        if len(parts) > 1:
            owned.append((path, parts[0]))
    if os.path.isdir(public):
        for path in files_under(public):
            relative = os.path.relpath(path, public).replace(os.sep, '/')
            folder = folder_of_public(relative)
            if '/' in relative and relative.split('/')[0] not in folders:
                faults.append(f'{path} sits in a folder that src/ lacks')
            if folder:
                owned.append((path, folder))

    arrows = {}
    for path, folder in owned:
        with open(path, encoding='utf-8', errors='replace') as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                target = match and folder_of_include(match.group(1))
                if target and target != folder:
                    arrows.setdefault((folder, target), []).append(f'{path}:{number}')

    for (origin, target), places in sorted(arrows.items()):
        if origin not in ranks or target not in ranks:
            continue
        if ranks[target] > ranks[origin]:
            kind = 'points up to'
        elif ranks[target] == ranks[origin]:
            kind = 'includes its peer'
        else:
            continue
        faults.append(f'{origin}/ {kind} {target}/: ' + ', '.join(places))

    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
