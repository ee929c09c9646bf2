#!/usr/bin/env python3
"""Sorts each block of consecutive #include lines in the tracked C++ files, case-sensitively, as
clang-format does with the checkout's .clang-format; a source file's own header stays first.
Blank lines and conditionals end a block, so the groups the code keeps apart stay apart.

    python3 scripts/sort_includes.py           # lists the files whose includes are out of order
    python3 scripts/sort_includes.py --write   # sorts them
"""
import os, re, subprocess, sys

def sort_file(path, write):
    text = open(path, encoding='utf-8').read()
    lines = text.split('\n')
    out = []
    i = 0
    changed = False
    own = None
    if path.endswith('.cpp'):
        own = os.path.splitext(os.path.basename(path))[0] + '.h'
    first_include_seen = False
    while i < len(lines):
        if lines[i].startswith('#include '):
            j = i
            while j < len(lines) and lines[j].startswith('#include '):
                j += 1
            block = lines[i:j]
            head = []
            if not first_include_seen and own and re.search(r'[/"]' + re.escape(own) + r'"', block[0]):
                head, block = block[:1], block[1:]
            first_include_seen = True
            key = lambda l: re.sub(r'\s*//.*$', '', l)
            srt = sorted(block, key=key)
            # An include written twice is kept once.
            dedup = []
            for l in srt:
                if not dedup or dedup[-1] != l:
                    dedup.append(l)
            if head + dedup != lines[i:j]:
                changed = True
            out.extend(head + dedup)
            i = j
        else:
            out.append(lines[i])
            i += 1
    if changed and write:
        open(path, 'w', encoding='utf-8').write('\n'.join(out))
    return changed

files = subprocess.run(['git', 'ls-files', '*.cpp', '*.h'], capture_output=True, text=True, check=True).stdout.split()
write = '--write' in sys.argv
n = 0
for f in files:
    if sort_file(f, write):
        n += 1
        print(f)
print(n, 'files', file=sys.stderr)
