"""ct_text.exe and ct_graph.exe under Wine on simulated counter-timers,
driven through the settings files as on Linux and judged the same way: the
output files against an independent fold of the simulator's log, the
trace lines on standard error, and a screenshot of each window.

Screenshots are kept in $CT_WINE_SHOTS (else the system's temporary
folder) for a person to look at."""

import os
import subprocess
import tempfile
import unittest
from pathlib import Path

import winesupport as w
from winesupport import h

WIDTH, UNIT = 10, "m"        # 1 ms: 5 ticks per channel
TICKS = h.channel_ticks(WIDTH, UNIT)


def shots_folder():
    folder = Path(os.environ.get("CT_WINE_SHOTS") or tempfile.gettempdir()) / "ct-wine-shots"
    folder.mkdir(parents=True, exist_ok=True)
    return folder


class WineProgramTest(h.ProgramTest, w.PrefixTestCase):
    program_name = None
    title = None
    # A space and a non-ASCII letter in the folder's name, as on a real PC.
    data_folder = "Jürgen/Counter Timer"
    temp_prefix = "ct-wine-e2e-"

    def setUp(self):
        super().setUp()
        for path in self.settings:
            h.set_fields(path, channelWidth=WIDTH, unitLetter=UNIT, channelCount=0)
        self.wm = w.start_window_manager()
        if self.wm:
            self.addCleanup(self.wm.terminate)

    def launch(self, simulate):
        program = w.WineProgram(self.prefix, self.program_name, self.data, simulate)
        return self.started(program, self.title)

    def wait_count(self, letter, count, slot):
        super().wait_count(letter, count, slot, timeout=w.DEADLINE,
                           what=f"{count} x {letter} to slot {slot}")

    def read_from_letters(self, fetches):
        """R then S in Settings_1.txt, with `fetches` G to each instrument
        between them; returns each instrument's folded channels."""
        h.set_letter(self.settings[0], "R")
        for slot in (0, 1):
            self.wait_count("G", fetches, slot)
        h.set_letter(self.settings[0], "S")
        for slot in (0, 1):
            self.wait_count("S", 1, slot)
        ex = self.program.exchanges()
        channels = [h.fold_reading(ex, slot, reading=-1) for slot in (0, 1)]
        for slot in (0, 1):
            self.assertGreater(len(channels[slot]), 10)
        return channels

    def shoot(self, name):
        path = h.screenshot(shots_folder() / f"{name}.png")
        # A blank screen is one colour: the window must have drawn something.
        colours = subprocess.run(["identify", "-format", "%k", str(path)], capture_output=True,
                                   text=True, check=True).stdout
        self.assertGreater(int(colours), 8, f"{path} looks empty")
        return path

    def assertOutputIs(self, path, channels):
        want = h.output_text(channels)
        h.wait_for(lambda: path.exists() and path.read_bytes() == want, timeout=w.DEADLINE,
                   what=f"{path.name} to hold the folded channels")


class CtTextUnderWine(WineProgramTest):
    program_name, title = "ct_text", "QTX CT"

    def test_letters_drive_two_instruments_and_the_outputs_hold_the_fold(self):
        p = self.launch("2,batch=20,seed=3")
        channels = self.read_from_letters(10)
        for slot in (0, 1):
            self.assertOutputIs(self.text_output(slot), channels[slot])
        self.assertTrue(any(t.startswith("box ") for t in p.traces()), p.stderr_text()[-2000:])
        self.shoot("ct_text")
        h.close_window(int(p.window(self.title)))
        self.assertEqual(p.wait_exit(w.DEADLINE), 0, p.stderr_text()[-2000:])


    def test_runs_on_without_counter_timers_when_hid_cannot_start(self):
        # No simulation: hidapi's Windows backend, whose start fails under Wine.
        p = self.launch("")
        p.wait_trace(r"^message: Error: the HID library could not start", timeout=w.DEADLINE)
        h.set_letter(self.settings[0], "R")   # a reading, with nothing to send it to
        p.wait_trace(r"^status: Device not connected$", timeout=w.DEADLINE)
        p.check_alive()
        self.assertFalse(p.sim_log.exists())


class CtGraphUnderWine(WineProgramTest):
    program_name, title = "ct_graph", "QTX Counter Timer"

    def test_a_reading_from_the_settings_file_and_alt_x(self):
        p = self.launch("2,batch=37,seed=5")
        self.wait_count("H", 1, 1)

        channels = self.read_from_letters(8)
        self.assertTrue(any(t == "command letter: R" for t in p.traces()), p.stderr_text()[-2000:])
        for slot in (0, 1):
            [path] = self.wait_outputs(slot, 1, timeout=w.DEADLINE)
            self.assertRegex(path.name, rf"^Output_{slot + 1} \w{{3}} \w{{3}} [ \d]\d \d\d_\d\d_\d\d \d{{4}}\.txt$")
            self.assertOutputIs(path, channels[slot])
        self.shoot("ct_graph")

        # Alt-X: the reading is over, so the shutdown sends the exit report
        # (the record with the high voltage off) to each instrument, last.
        before = len(p.exchanges())
        p.alt_key(self.title, "x")
        self.assertEqual(p.wait_exit(w.DEADLINE), 0, p.stderr_text()[-2000:])
        tail = p.exchanges()[before:]
        hs = [e for e in tail if e.letter == "H"]
        self.assertEqual(sorted(e.slot for e in hs), [0, 1], tail)
        for e in hs:
            self.assertEqual(e.echo, "H")
            self.assertEqual(h.payload_settings(e.payload)["highVoltage"], 0)
        self.assertEqual([e.letter for e in tail][-4:], ["S", "S", "H", "H"])


class SessionEndUnderWine(WineProgramTest):
    """Wine's own end of the session (wineboot --end-session) in the middle
    of a reading: the ordinary shutdown, as Quit runs it. While the reading
    ran the program kept the system from sleeping."""

    def ended(self, name, title):
        self.program_name, self.title = name, title
        p = self.launch("2,batch=20,seed=7")
        h.set_letter(self.settings[0], "R")
        for slot in (0, 1):
            self.wait_count("G", 5, slot)
        p.wait_trace(r"^power: sleep lock held \(execution state\)$", timeout=w.DEADLINE)
        r = self.prefix.run(["wineboot", "--end-session"], timeout=w.DEADLINE)
        self.assertEqual(p.wait_exit(w.DEADLINE), 0, p.stderr_text()[-2000:] + r.stderr.decode(errors="replace"))
        ex = p.exchanges()
        for slot in (0, 1):
            mine = [e for e in ex if e.slot == slot]
            last_get = max(k for k, e in enumerate(mine) if e.letter == "G")
            want = ["S", "H"] if name == "ct_graph" else ["S"]
            self.assertEqual([e.letter for e in mine[last_get + 1:]], want, f"slot {slot}")
            if name == "ct_graph":
                self.assertEqual(h.payload_settings(mine[-1].payload)["highVoltage"], 0)
                [path] = self.outputs(slot)
            else:
                path = self.text_output(slot)
            self.assertOutputIs(path, h.fold_reading(ex, slot, reading=-1))
        self.assertEqual(list((self.data / "Output").glob(".journal*")), [])

    def test_text(self):
        self.ended("ct_text", "QTX CT")

    def test_graph(self):
        self.ended("ct_graph", "QTX Counter Timer")


if __name__ == "__main__":
    unittest.main()
