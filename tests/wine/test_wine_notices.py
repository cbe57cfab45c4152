"""The Windows build's link maps against the third-party notices: every
archive member and object that went into ct_graph.exe, ct_text.exe and
ct_probe.exe and is not the project's own comes from a library that has an
entry in scripts/THIRD-PARTY-NOTICES.txt, and so does every header-only
folder the build was pointed at. An entry that covers nothing linked is
stale and fails too. No Wine needed: only the Windows build's files."""

import os
import re
import subprocess
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "packaging"))
import notices  # noqa: E402

PROGRAMS = ("ct_graph", "ct_text", "ct_probe")


def windows_build():
    return Path(os.environ.get("CT_WINDOWS_BUILD_DIR") or notices.SOURCE / "build-windows")


def cache_values():
    text = (windows_build() / "CMakeCache.txt").read_text()
    return dict(re.findall(r"^(\w+):\w+=(.*)$", text, re.M))


def linked_files(map_text, link_dir):
    """Every file GNU ld took code from, by its map: the archives of the
    "Archive member included" list and the objects it loaded. Relative
    paths are the build's own, from the folder the link ran in."""
    files = set()
    members = map_text.split("Archive member included to satisfy reference by file (symbol)", 1)
    if len(members) == 2:
        section = re.split(r"\n(?:Allocating common symbols|Discarded input sections|Memory Configuration)",
                           members[1], maxsplit=1)[0]
        files |= set(re.findall(r"^(\S[^\n(]*\.a)\(", section, re.M))
    files |= {f for f in re.findall(r"^LOAD (\S+\.o(?:bj)?)$", map_text, re.M)}
    return {os.path.realpath(os.path.join(link_dir, f)) for f in files}


def owners(paths):
    """{path: Debian package} for the paths dpkg knows."""
    result = subprocess.run(["dpkg", "-S", *sorted(paths)], capture_output=True, text=True)
    found = {}
    for line in result.stdout.splitlines():
        package, path = line.split(": ", 1)
        found[path] = package.split(":")[0]
    return found


class LinkMapsAgainstNotices(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.entries = notices.entries()
        cls.cache = cache_values()
        cls.prefix = os.path.realpath(cls.cache["CT_MINGW_PREFIX"])
        cls.files = set()
        for program in PROGRAMS:
            link_map = windows_build() / "link-maps" / f"{program}.map"
            # CMake links a program in its own build folder, which holds <program>.dir.
            link_dir = next(windows_build().glob(f"*/CMakeFiles/{program}.dir")).parents[1]
            cls.files |= linked_files(link_map.read_text(errors="replace"), link_dir)

    def test_maps_hold_the_libraries_the_programs_are_known_to_link(self):
        # A map parsed into nothing would let every entry through.
        names = {os.path.basename(f) for f in self.files}
        for expected in ("libhidapi.a", "libpng16.a", "libjpeg.a", "libz.a", "libstdc++.a", "crt2.o"):
            self.assertIn(expected, names)
        self.assertTrue(any(n.startswith("libwx_mswu_core") for n in names), sorted(names))

    def test_every_linked_library_has_an_entry_and_every_entry_is_linked(self):
        own = os.path.realpath(windows_build())
        outside = [f for f in self.files if not f.startswith(own + os.sep)]
        from_cache = [f for f in outside if f.startswith(self.prefix + os.sep)]
        from_packages = sorted(set(outside) - set(from_cache))
        package_of = owners(from_packages)
        missing = []
        used = set()
        for f in from_cache:
            titles = notices.claiming(self.entries, "Archives", os.path.basename(f))
            used.update(titles)
            if not titles:
                missing.append(f)
        for f in from_packages:
            titles = notices.claiming(self.entries, "Packages", package_of[f]) if f in package_of else []
            used.update(titles)
            if not titles:
                missing.append(f"{f} ({package_of.get(f, 'no Debian package')})")
        self.assertEqual(missing, [], "linked without an entry in the third-party notices:\n" + "\n".join(missing))
        linking = {t for t, c in self.entries.items() if c["Archives"] or c["Packages"]}
        self.assertEqual(sorted(linking - used), [], "entries that cover nothing the programs link")

    def test_every_header_only_folder_has_an_entry(self):
        folders = [Path(v).name for k, v in self.cache.items()
                   if k.endswith("INCLUDE_DIR") and os.path.realpath(v).startswith(self.prefix + os.sep)
                   and v.endswith("-include")]
        self.assertGreaterEqual(len(folders), 3, self.cache)
        for folder in folders:
            with self.subTest(folder=folder):
                self.assertTrue(notices.claiming(self.entries, "Headers", folder), folder)


if __name__ == "__main__":
    unittest.main()
