"""The third-party notices file beside the Windows dependency recipe: its
entries and what each says it covers."""
import fnmatch
import re
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
NOTICES = SOURCE / "scripts" / "THIRD-PARTY-NOTICES.txt"
RULE = "=" * 76
KEYS = ("Archives", "Packages", "Headers")


def entries(text=None):
    """{title: {"Archives": [...], "Packages": [...], "Headers": [...]}} from
    the lines after each rule; raises on an entry without a title."""
    text = NOTICES.read_text(encoding="utf-8") if text is None else text
    found = {}
    lines = text.splitlines()
    for i, line in enumerate(lines):
        if line != RULE:
            continue
        title = lines[i + 1] if i + 1 < len(lines) else ""
        if not title or title == RULE:
            raise ValueError(f"entry without a title after line {i + 1}")
        claims = {k: [] for k in KEYS}
        for key_line in lines[i + 2:]:
            m = re.fullmatch(r"(\w+): (.+)", key_line)
            if not m or m.group(1) not in KEYS:
                break
            claims[m.group(1)] += m.group(2).split()
        found[title] = claims
    return found


def claiming(found, key, name):
    """Titles of the entries whose `key` claims file, package or folder `name`."""
    return [t for t, c in found.items() if any(fnmatch.fnmatchcase(name, g) for g in c[key])]
