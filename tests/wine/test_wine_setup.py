"""The setup program run silently into a fresh Wine prefix: the programs
with the licence and the third-party notices, help, guide and samples in
place, the Start-menu entries, the uninstall entry with the version, the
data folder made; a second run keeps a changed settings file; the installed
ct_probe finds the data folder at its Windows place; the uninstaller leaves
the data folder and its readings alone. The setup program's own version
resource names the product, version and publisher."""

import re
import struct
import unittest

import winesupport as w
from winesupport import h

VERSION_GLOB = "counter-timer-*-setup.exe"
PUBLISHER = "The Counter Timer developers"
UNINSTALL_KEY = r"Software\Microsoft\Windows\CurrentVersion\Uninstall\CounterTimer"
NOTICES_ENTRY = "Counter Timer third-party notices.lnk"


def setup_program():
    found = sorted(w.windows_build().glob(VERSION_GLOB))
    if not found:
        raise FileNotFoundError(f"no {VERSION_GLOB} in {w.windows_build()}")
    return found[-1]


def setup_version():
    return re.fullmatch(r"counter-timer-(.+)-setup\.exe", setup_program().name).group(1)


def version_strings(data):
    """The string values of a PE file's version resource (VS_VERSIONINFO:
    nodes of length, value length, type, UTF-16 key, value and children,
    each on a 4-byte boundary): {"ProductName": ..., ...}."""
    start = data.find("VS_VERSION_INFO\0".encode("utf-16-le")) - 6
    if start < 0:
        raise ValueError("no version resource")
    found = {}

    def node(off, depth):
        length, value_length, kind = struct.unpack_from("<HHH", data, off)
        end_key = off + 6
        while data[end_key:end_key + 2] != b"\0\0":
            end_key += 2
        key = data[off + 6:end_key].decode("utf-16-le")
        pos = (end_key + 2 + 3) & ~3
        value_size = value_length * 2 if kind == 1 else value_length
        if depth == 3:  # VS_VERSIONINFO, StringFileInfo, StringTable, String
            found[key] = data[pos:pos + value_size].decode("utf-16-le").rstrip("\0")
        child = (pos + value_size + 3) & ~3
        while child < off + length:
            child_length = struct.unpack_from("<H", data, child)[0]
            if child_length == 0:
                break
            if key != "VarFileInfo":
                node(child, depth + 1)
            child = (child + child_length + 3) & ~3

    node(start, 0)
    return found


def registry_values(prefix, key):
    """The string and dword values of HKLM `key` as Wine saved them in
    system.reg (after wineserver has ended), or None when the key is absent."""
    text = (prefix.path / "system.reg").read_text(encoding="ascii", errors="replace")
    header = "[" + key.replace("\\", "\\\\") + "]"
    lines = text.splitlines()
    starts = [i for i, line in enumerate(lines) if line.startswith(header)]
    if not starts:
        return None
    values = {}
    for line in lines[starts[0] + 1:]:
        if not line.strip():
            break
        m = re.fullmatch(r'"([^"]+)"=(?:"(.*)"|dword:([0-9a-f]{8}))', line)
        if m:
            values[m.group(1)] = (re.sub(r"\\(.)", r"\1", m.group(2)) if m.group(3) is None
                                  else int(m.group(3), 16))
    return values


class SetupUnderWine(unittest.TestCase):
    def setUp(self):
        self.prefix = w.WinePrefix()
        self.addCleanup(self.prefix.close)
        c = self.prefix.drive_c
        self.install = c / "Program Files" / "Counter Timer"
        self.data = c / "VORN" / "Counter Timer"
        self.menu = c / "ProgramData" / "Microsoft" / "Windows" / "Start Menu" / "Programs"

    def run_setup(self):
        r = self.prefix.run([setup_program(), "/S"])
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        self.prefix.wait()

    def test_silent_install_reinstall_and_uninstall(self):
        self.run_setup()
        for name in ("ct_graph.exe", "ct_text.exe", "ct_probe.exe"):
            self.assertEqual((self.install / "bin" / name).read_bytes(),
                             w.windows_program(name.removesuffix(".exe")).read_bytes(), name)
        share = self.install / "share" / "counter-timer"
        chm = (w.windows_build() / "guide" / "QTX RV5 Help.chm").read_bytes()
        self.assertEqual((share / "QTX RV5 Help.chm").read_bytes(), chm)
        for name in h.guide_files():
            self.assertEqual((share / "guide" / name).read_bytes(),
                             (w.REPO / "docs" / "guide" / name).read_bytes(), name)
        self.assertTrue((self.install / "uninstall.exe").is_file())
        for entry in ("QTX Counter Timer.lnk", "QTX CT.lnk"):
            self.assertTrue((self.menu / entry).is_file(), entry)

        # The licence and the third-party notices beside the programs, the
        # notices also from the Start menu.
        self.assertEqual((self.install / "bin" / "LICENSE.txt").read_bytes(), (w.REPO / "LICENSE").read_bytes())
        notices = w.REPO / "scripts" / "THIRD-PARTY-NOTICES.txt"
        self.assertEqual((self.install / "bin" / "THIRD-PARTY-NOTICES.txt").read_bytes(), notices.read_bytes())
        link = (self.menu / NOTICES_ENTRY).read_bytes()
        target = "THIRD-PARTY-NOTICES.txt"
        self.assertTrue(target.encode() in link or target.encode("utf-16-le") in link,
                        "the notices entry points elsewhere")

        # The uninstall entry that Apps lists, with the version.
        entry = registry_values(self.prefix, UNINSTALL_KEY)
        self.assertIsNotNone(entry, "no uninstall entry")
        self.assertEqual(entry.get("DisplayName"), "QTX Counter Timer")
        self.assertEqual(entry.get("DisplayVersion"), setup_version())
        self.assertEqual(entry.get("Publisher"), PUBLISHER)
        self.assertGreater(entry.get("EstimatedSize", 0), 1000, "the size in KiB of three static programs")

        # The data folder, with the samples byte for byte.
        for n in (1, 2):
            sample = (w.REPO / "data" / f"Settings_{n}.txt").read_bytes()
            self.assertEqual((share / f"Settings_{n}.txt").read_bytes(), sample)
            self.assertEqual((self.data / f"Settings_{n}.txt").read_bytes(), sample)
        self.assertTrue((self.data / "Output").is_dir())
        self.assertEqual((self.data / "Help Files" / "QTX RV5 Help.chm").read_bytes(), chm)

        # A user's changes and readings survive a second run of the setup program.
        h.set_fields(self.data / "Settings_1.txt", highVoltage=777)
        changed = (self.data / "Settings_1.txt").read_bytes()
        reading = self.data / "Output" / "Output_1.txt"
        reading.write_bytes(b"12\r\n")
        self.run_setup()
        self.assertEqual((self.data / "Settings_1.txt").read_bytes(), changed)

        # The installed ct_probe: its data folder is C:\VORN\Counter Timer,
        # complete already, so everything is kept.
        r = self.prefix.run([self.install / "bin" / "ct_probe.exe", "init"])
        out = w.unix_text(r.stdout)
        self.assertEqual(r.returncode, 0, out + r.stderr.decode(errors="replace"))
        self.assertIn("kept C:\\VORN\\Counter Timer\\Settings_1.txt\n", out)
        self.assertIn("kept C:\\VORN\\Counter Timer\\Help Files\\QTX RV5 Help.chm\n", out)
        self.assertTrue(out.endswith("data folder: C:\\VORN\\Counter Timer\n"), out)

        # The uninstaller returns at once (it runs from a copy of itself):
        # wait for the programs to go, then look at the data folder.
        r = self.prefix.run([self.install / "uninstall.exe", "/S"])
        self.assertEqual(r.returncode, 0)
        h.wait_for(lambda: not (self.install / "bin" / "ct_graph.exe").exists(), timeout=w.DEADLINE,
                   what="the uninstaller to remove the programs")
        self.prefix.wait()
        self.assertFalse(self.install.exists())
        self.assertFalse((self.menu / "QTX CT.lnk").exists())
        self.assertFalse((self.menu / NOTICES_ENTRY).exists())
        self.assertIsNone(registry_values(self.prefix, UNINSTALL_KEY))
        self.assertEqual((self.data / "Settings_1.txt").read_bytes(), changed)
        self.assertEqual(reading.read_bytes(), b"12\r\n")
        self.assertTrue((self.data / "Help Files" / "QTX RV5 Help.chm").is_file())


class SetupProgramResource(unittest.TestCase):
    def test_version_resource_names_product_version_and_publisher(self):
        strings = version_strings(setup_program().read_bytes())
        version = setup_version()
        self.assertEqual(strings.get("ProductName"), "QTX Counter Timer")
        self.assertEqual(strings.get("ProductVersion"), version)
        self.assertEqual(strings.get("FileVersion"), version)
        self.assertEqual(strings.get("CompanyName"), PUBLISHER)
        self.assertIn(PUBLISHER, strings.get("LegalCopyright", ""))


if __name__ == "__main__":
    unittest.main()
