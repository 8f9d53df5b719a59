#!/usr/bin/env python3
"""The layering check: a library target never includes a header of a target
above it, and docs/ARCHITECTURE.md's target table matches the build.

The build writes one line per library target (engine_add_library in
cmake/EngineTargets.cmake): its name, its folders and the targets it links.
A file belongs to the target whose folder is the deepest one holding it. A
file of target T may include a header of T itself or of a target that T
reaches through its links; anything else runs the layers the wrong way.

usage: check_layering.py <targets file> <source root>
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.c', '.inc')


def read_targets(path):
    targets = {}
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if not line:
                continue
            name, folders, deps = line.split('\t')
            targets[name] = {
                'folders': [x for x in folders.split(';') if x],
                'deps': [x for x in deps.split(';') if x],
            }
    return targets


def closure(targets):
    reach = {}

    def walk(name, seen):
        for dep in targets[name]['deps']:
            if dep in targets and dep not in seen:
                seen.add(dep)
                walk(dep, seen)
        return seen

    for name in targets:
        reach[name] = walk(name, set())
    return reach


def owner_of(path, folder_owner):
    """The target whose folder is the deepest one holding path."""
    folder = os.path.dirname(path)
    while True:
        if folder in folder_owner:
            return folder_owner[folder]
        if not folder or folder == os.path.dirname(folder):
            return None
        folder = os.path.dirname(folder)


def check_docs(targets, root):
    """The table under "Targets and their order": one row per library
    target, in an order where each row depends only on rows above it."""
    errors = []
    doc = os.path.join(root, 'docs', 'ARCHITECTURE.md')
    rows = []
    in_table = False
    with open(doc, encoding='utf-8') as f:
        for line in f:
            if line.startswith('| Target | Folder | Depends on |'):
                in_table = True
                continue
            if in_table:
                if not line.startswith('|'):
                    break
                cells = [c.strip() for c in line.strip().strip('|').split('|')]
                if set(cells[0]) <= set('-: '):
                    continue
                names = re.findall(r'`([^`]+)`', cells[0])
                folders = re.findall(r'`([^`]+)`', cells[1])
                deps = re.findall(r'`([^`]+)`', cells[2])
                rows.append((names[0] if names else cells[0], folders, deps))
    if not rows:
        return ['docs/ARCHITECTURE.md: no "| Target | Folder | Depends on |" table']
    seen = set()
    for name, folders, deps in rows:
        if name not in targets:
            errors.append(f'docs/ARCHITECTURE.md lists {name}, which the build does not have')
            continue
        want = sorted(targets[name]['folders'])
        if sorted(folders) != want:
            errors.append(f'docs/ARCHITECTURE.md gives {name} the folders {folders}, the build {want}')
        engine_deps = sorted(d for d in targets[name]['deps'] if d in targets)
        if sorted(d for d in deps if d in targets) != engine_deps:
            errors.append(f'docs/ARCHITECTURE.md gives {name} the dependencies {sorted(deps)}, '
                          f'the build {engine_deps}')
        for dep in engine_deps:
            if dep not in seen:
                errors.append(f'docs/ARCHITECTURE.md lists {name} above its dependency {dep}')
        seen.add(name)
    for name in targets:
        if name not in seen and not any(r[0] == name for r in rows):
            errors.append(f'docs/ARCHITECTURE.md misses the target {name}')
    return errors


def main():
    targets_file, root = sys.argv[1], sys.argv[2]
    targets = read_targets(targets_file)
    reach = closure(targets)
    folder_owner = {}
    errors = []
    for name, info in targets.items():
        for folder in info['folders']:
            if folder in folder_owner:
                errors.append(f'{folder} holds two targets: {folder_owner[folder]} and {name}')
            folder_owner[folder] = name

    search = [os.path.join('Engine', 'GameEngine'), 'Engine']
    checked = 0
    for top in (os.path.join('Engine', 'GameEngine'), os.path.join('Engine', 'Platform')):
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for fname in sorted(files):
                if not fname.endswith(SOURCE_SUFFIXES):
                    continue
                rel = os.path.relpath(os.path.join(dirpath, fname), root)
                owner = owner_of(rel, folder_owner)
                if owner is None:
                    errors.append(f'{rel} belongs to no library target')
                    continue
                checked += 1
                with open(os.path.join(root, rel), encoding='utf-8', errors='replace') as f:
                    text = f.read()
                for included in INCLUDE.findall(text):
                    candidates = [os.path.normpath(os.path.join(os.path.dirname(rel), included))]
                    candidates += [os.path.normpath(os.path.join(s, included)) for s in search]
                    target_file = next((c for c in candidates if os.path.isfile(os.path.join(root, c))), None)
                    if target_file is None:
                        continue  # generated or outside the engine's folders
                    other = owner_of(target_file, folder_owner)
                    if other is None or other == owner or other in reach[owner]:
                        continue
                    errors.append(f'{rel} ({owner}) includes "{included}" of {other}, '
                                  f'which {owner} does not link')

    errors += check_docs(targets, root)
    for e in errors:
        print(e)
    print(f'{checked} files of {len(targets)} targets checked')
    if errors:
        print(f'{len(errors)} layering errors')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
