"""The setup program run silently into a fresh Wine prefix: the programs,
help, guide and samples in place, the Start-menu entries, the data folder
made; a second run keeps a changed settings file; the installed ct_probe
finds the data folder at its Windows place; the uninstaller leaves the data
folder and its readings alone."""

import unittest

import winesupport as w
from winesupport import h

VERSION_GLOB = "counter-timer-*-setup.exe"


def setup_program():
    found = sorted(w.windows_build().glob(VERSION_GLOB))
    if not found:
        raise FileNotFoundError(f"no {VERSION_GLOB} in {w.windows_build()}")
    return found[-1]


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
        self.assertEqual((self.data / "Settings_1.txt").read_bytes(), changed)
        self.assertEqual(reading.read_bytes(), b"12\r\n")
        self.assertTrue((self.data / "Help Files" / "QTX RV5 Help.chm").is_file())


if __name__ == "__main__":
    unittest.main()
