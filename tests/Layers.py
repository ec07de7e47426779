#!/usr/bin/env python3
"""The house's arrows, read off the sources' includes: each room includes
only the rooms below it, the rooms that must build without a display include
no Qt header, and only the readers include a decoder library.

Usage: Layers.py SOURCE-DIR. Prints each include that breaks a rule and
exits 1 if there is any."""
import pathlib
import re
import sys

# The rooms each room may include besides itself. A room below another is
# in its list; siblings (bmp, analysis, ui) never see each other.
BELOW = {
    "core": set(),
    "bmp": {"core"},
    "analysis": {"core"},
    "ui": {"core"},
    "formats": {"core", "bmp", "analysis"},  # readers feed the streamed count
    "picture": {"core", "bmp", "formats", "analysis", "ui"},
    "Mainform": {"core", "bmp", "formats", "analysis", "ui", "picture"},
    "app": {"core", "bmp", "formats", "analysis", "ui", "picture", "Mainform"},
    "tools": {"core", "bmp", "formats", "analysis"},
    "python": {"core", "bmp", "formats", "analysis"},
}
WITHOUT_DISPLAY = {"core", "bmp", "formats", "analysis", "tools", "python"}
DECODER = re.compile(r"^(jpeglib|jerror|spng|png|tiffio|tiff|webp/[a-z_]+|zlib)\.h$")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def room_of(name: str):
    """The room of a path from the root, as a source names it or an include
    does: its first folder, or the window's form for the root's Mainform
    files; None for the rest (tests, benches, fuzz harnesses)."""
    if "/" not in name:
        return "Mainform" if name.startswith("Mainform") else None
    first = name.split("/", 1)[0]
    return first if first in BELOW else None


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    faults = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in {".h", ".cpp"} or "build" in path.relative_to(root).parts[:1]:
            continue
        room = room_of(path.relative_to(root).as_posix())
        if room is None:
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for kind, name in INCLUDE.findall(text):
            closing = '"' if kind == '"' else ">"
            where = f"{path.relative_to(root)}: #include {kind}{name}{closing}"
            if kind == '"':
                other = room_of(name)
                if other is not None and other != room and other not in BELOW[room]:
                    faults.append(f"{where}: {room} may not include {other}")
            else:
                if room in WITHOUT_DISPLAY and re.match(r"^Q[A-Za-z]*(/|$)", name):
                    faults.append(f"{where}: {room} builds without Qt")
                if room != "formats" and DECODER.match(name):
                    faults.append(f"{where}: only the readers use a decoder library")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
