"""The third-party notices against the Windows dependency recipe, without a
Windows build: every library the recipe builds from a Debian source package
and every header-only folder the Windows build is pointed at has an entry.
(tests/wine/test_wine_notices.py checks the Windows build's link maps.)"""
import re
import unittest

import notices

RECIPE = notices.SOURCE / "scripts" / "windows-deps.sh"
BUILD_WINDOWS = notices.SOURCE / "scripts" / "build-windows"


def recipe_sources():
    """(source package, upstream version) of every ct_win_fetch_source call."""
    recipe = RECIPE.read_text()
    versions = dict(re.findall(r"^(CT_WIN_\w+_VERSION)=(\S+)$", recipe, re.M))
    calls = re.findall(r'ct_win_fetch_source\s+(\S+)\s+"\$\{(CT_WIN_\w+_VERSION)\}"', recipe)
    return [(package, versions[var]) for package, var in calls]


class NoticesCoverTheRecipe(unittest.TestCase):
    def setUp(self):
        self.entries = notices.entries()

    def test_every_library_built_from_source_has_an_entry_of_its_version(self):
        sources = recipe_sources()
        self.assertGreaterEqual(len(sources), 4, "the recipe's source packages were not found")
        for package, version in sources:
            with self.subTest(package=package):
                # Debian names a source package after the library and its series (libpng1.6).
                name = re.sub(r"[\d.]+$", "", package).lower()
                titles = [t for t in self.entries
                          if re.match(rf"{re.escape(name)} {re.escape(version)}(\s|$)", t.lower())]
                self.assertTrue(titles, f"no entry '{package} {version}' among {list(self.entries)}")
                self.assertTrue(any(self.entries[t]["Archives"] for t in titles),
                                f"the entry of {package} names no archive")

    def test_every_header_only_folder_of_the_windows_build_has_an_entry(self):
        folders = sorted(set(re.findall(r'"\$\{prefix\}/([\w.-]+-include)/', BUILD_WINDOWS.read_text())))
        self.assertGreaterEqual(len(folders), 3, "the Windows build's header folders were not found")
        for folder in folders:
            with self.subTest(folder=folder):
                self.assertTrue(notices.claiming(self.entries, "Headers", folder), folder)

    def test_entries_are_read_as_written(self):
        text = "\n".join(["intro", notices.RULE, "zlib 1.2.13", "Packages: libz-mingw-w64-dev",
                          "", "Archives: not-a-claim.a", notices.RULE, "wxWidgets 3.2.2",
                          "Archives: libwx_*.a libwxregexu-*.a", "Headers: x-include", "text"])
        found = notices.entries(text)
        self.assertEqual(found["zlib 1.2.13"], {"Archives": [], "Packages": ["libz-mingw-w64-dev"],
                                                "Headers": []})
        self.assertEqual(notices.claiming(found, "Archives", "libwx_mswu_core-3.2-x86_64-w64-mingw32.a"),
                         ["wxWidgets 3.2.2"])
        self.assertEqual(notices.claiming(found, "Archives", "not-a-claim.a"), [])
        with self.assertRaises(ValueError):
            notices.entries("x\n" + notices.RULE + "\n")


if __name__ == "__main__":
    unittest.main()
