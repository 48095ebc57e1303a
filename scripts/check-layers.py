#!/usr/bin/env python3
"""Fails, naming each one, when a file under Sources/Sorvane/ includes a header of a folder
above its own in the order ARCHITECTURE.md states (folders of one rank include none of each
other). Usage: check-layers.py [Sources/Sorvane]"""
import pathlib
import re
import sys

# From the bottom up; folders in one tuple share a rank.
ORDER = [("Support",), ("Platform",), ("Shared",), ("Command",), ("Dictation",),
         ("MainWindow", "Settings", "Shell"), ("Services",), ("State",), ("Views",)]
RANK = {folder: rank for rank, folders in enumerate(ORDER) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else
                        pathlib.Path(__file__).resolve().parent.parent / "Sources" / "Sorvane")
    unknown = sorted(p.name for p in root.iterdir()
                     if p.is_dir() and p.name not in RANK and p.name != "Resources")
    if unknown:
        print("folders without a place in the order: " + ", ".join(unknown))
        return 1
    wrong = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        relative = path.relative_to(root)
        folder = relative.parts[0]
        if folder not in RANK:
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1).split("/")[0]
            if target in RANK and target != folder and RANK[target] >= RANK[folder]:
                wrong.append(f"{relative}:{number}: includes {match.group(1)} ({target}/ is not below {folder}/)")
    for entry in wrong:
        print(entry)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
