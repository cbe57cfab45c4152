"""ct_text end to end: the real program on simulated counter-timers, driven
only through the first settings file's letter and keys, judged by its
output files against an independent fold of the simulator's log.

Run under tests/harness/run-gui-test with /usr/bin/python3."""

import re
import sys
import time
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "harness"))
import ctharness as h  # noqa: E402

TITLE = "QTX CT"
WIDTH, UNIT = 10, "m"          # 1 ms: 5 ticks per channel
TICKS = h.channel_ticks(WIDTH, UNIT)


def readings(exchanges, slot):
    """The echoed G replies of `slot` grouped by reading: a new group at each
    R sent to it. Returns a list of lists of value lists."""
    groups = []
    for e in exchanges:
        if e.slot != slot:
            continue
        if e.letter == "R":
            groups.append([])
        elif e.letter == "G" and e.echo == "G" and groups:
            groups[-1].append(e.values)
    return groups


def plain(fetches, ticks=TICKS):
    return h.fold_values([v for values in fetches for v in values], ticks)


def letters(exchanges, slot, letter):
    return [e for e in exchanges if e.slot == slot and e.letter == letter]


def g_count(exchanges, slot=0):
    return len(letters(exchanges, slot, "G"))


class CtTextTest(unittest.TestCase):
    simulate = "2,batch=20,seed=3"

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(prefix="ct-text-e2e-")
        self.data = h.make_data_folder(self.tmp.name)
        for n in (1, 2):
            h.set_fields(self.data / f"Settings_{n}.txt", channelWidth=WIDTH, unitLetter=UNIT)
        self.help_calls = h.make_stand_in(self.data, "xdg-open")
        self.program = None

    def tearDown(self):
        if self.program:
            self.program.kill()
        self.tmp.cleanup()

    def start(self, simulate=None):
        self.program = h.Program("ct_text", self.data, simulate or self.simulate).start()
        self.program.window(TITLE)
        return self.program

    def settings(self, n=1):
        return self.data / f"Settings_{n}.txt"

    def output(self, n):
        return self.data / "Output" / f"Output_{n}.txt"

    def letter(self, letter):
        h.set_letter(self.settings(1), letter)

    def wait_gs(self, count, slot=0):
        """Waits until `count` more G replies of `slot` are logged."""
        start = g_count(self.program.exchanges(), slot)
        self.program.wait_exchanges(lambda ex: g_count(ex, slot) >= start + count,
                                    what=f"{count} fetches from slot {slot}")

    def wait_held(self, quiet=1.0):
        """Waits until the reading is held: no fetch for `quiet` seconds."""
        def held():
            before = g_count(self.program.exchanges())
            time.sleep(quiet)
            return g_count(self.program.exchanges()) == before
        h.wait_for(held, what="the reading to be held")

    def wait_letter(self, letter, number, slot=0):
        """Waits until `slot` has received `letter` `number` times."""
        return self.program.wait_exchanges(lambda ex: len(letters(ex, slot, letter)) >= number,
                                           what=f"{letter} number {number} to slot {slot}")

    def assertOutput(self, n, expected_lines):
        expected = h.output_text(expected_lines)
        try:
            h.wait_for(lambda: self.output(n).exists() and self.output(n).read_bytes() == expected,
                       timeout=10, what=f"Output_{n}.txt")
        except TimeoutError:
            pass
        self.assertTrue(self.output(n).exists(), f"Output_{n}.txt missing")
        self.assertEqual(self.output(n).read_bytes(), expected)

    # ------------------------------------------------------------ letters

    def test_start_up_letter_S_sends_nothing_and_R_R_starts_once(self):
        p = self.start()
        self.letter("R")
        self.wait_gs(5)
        self.letter("R")          # written again: the same letter stands
        self.wait_gs(120)         # more than two watches
        ex = p.exchanges()
        self.assertEqual(ex[0].letter, "R", "nothing goes out before the first R")
        self.assertEqual(len(letters(ex, 0, "R")), 1)

    def test_R_X_R_starts_twice_and_appends_the_first_reading_first(self):
        p = self.start()
        self.letter("R")
        self.wait_gs(10)
        self.letter("X")
        self.wait_held()
        before = len(letters(p.exchanges(), 0, "R"))
        self.letter("R")
        self.wait_letter("R", before + 1)
        self.wait_gs(10)
        self.letter("S")
        ex = self.wait_letter("S", 1)
        self.assertEqual(len(letters(ex, 0, "R")), 2)
        # No S wrote the first reading: the second R appends it before it
        # begins the next, so no count is lost.
        for slot in (0, 1):
            first, second = readings(ex, slot)
            self.assertOutput(slot + 1, plain(first) + plain(second))

    def test_S_and_quit_without_a_reading_write_no_file(self):
        p = self.start()
        self.letter("H")            # another letter first, seen by a watch
        self.wait_letter("H", 1)
        self.letter("S")
        self.wait_letter("S", 1)
        p.keys(TITLE, "alt+F4")
        self.assertEqual(p.wait_exit(), 0)
        self.assertEqual(len(letters(p.exchanges(), 0, "S")), 2)
        self.assertFalse(self.output(1).exists())
        self.assertFalse(self.output(2).exists())

    def test_a_stopped_reading_is_appended_once_whatever_stops_follow(self):
        # R, S, then another S and the quit's stop: the counts once, with
        # nothing after them that a reader could take for a second reading.
        p = self.start()
        self.letter("R")
        self.wait_gs(8)
        self.letter("S")
        self.wait_letter("S", 1)
        self.letter("X")
        self.wait_held()
        self.letter("S")
        self.wait_letter("S", 2)
        p.keys(TITLE, "alt+F4")
        self.assertEqual(p.wait_exit(), 0)
        ex = p.exchanges()
        self.assertEqual(len(letters(ex, 0, "S")), 3)
        for slot in (0, 1):
            self.assertOutput(slot + 1, plain(readings(ex, slot)[0]))

    def test_two_readings_follow_each_other_in_the_same_file(self):
        p = self.start()
        for number in (1, 2):
            self.letter("R")
            self.wait_letter("R", number)
            self.wait_gs(8)
            self.letter("S")
            self.wait_letter("S", number)
        ex = p.exchanges()
        for slot in (0, 1):
            first, second = readings(ex, slot)
            self.assertOutput(slot + 1, plain(first) + plain(second))

    def test_one_counter_timer_writes_only_the_first_file(self):
        p = self.start("1,batch=20")
        app = h.find_app("ct_text")
        upper, lower = h.find_text(app, "Counter Timer One"), h.find_text(app, "Counter Timer Two")
        self.letter("R")
        p.wait_trace(r"^box ID_TEXTCTRL2: \d+$")
        h.wait_for(lambda: h.read_text(upper).isdigit(), what="a count in the upper box")
        self.assertEqual(h.read_text(lower), "")
        self.letter("S")
        ex = self.wait_letter("S", 1)
        self.assertOutput(1, plain(readings(ex, 0)[0]))
        self.assertFalse(self.output(2).exists())
        self.assertFalse([t for t in p.traces() if t.startswith("box ID_TEXTCTRL1: ") and t[18:]])

    # ---------------------------------------------------------- triggered

    def test_triggered_reading_drops_values_before_the_marker_and_follows_a_mode_switch(self):
        h.set_fields(self.settings(1), triggerMode="1")
        h.set_fields(self.settings(2), triggerMode="1")
        # 30 ticks on, 50 off: the first 50 ticks of each instrument come before any marker.
        p = self.start("2,batch=20,seed=5,trigger=30:50")
        self.letter("R")
        p.wait_trace(r"^status: Triggered$")
        p.wait_trace(r"^status: Trigger Removed$")
        switched_from = g_count(p.exchanges())
        h.set_fields(self.settings(1), triggerMode="0")   # same letter: no new start
        self.wait_gs(60)                                  # several watches later
        switched_by = g_count(p.exchanges())
        self.letter("S")
        ex = self.wait_letter("S", 1)
        self.assertEqual(len(letters(ex, 0, "R")), 1)
        self.assertEqual(ex[0].letter, "R")
        self.assertEqual(h.payload_settings(ex[0].payload)["triggerMode"], "1")

        # Both instruments' fetches interleave; the host switched at one tick,
        # somewhere between the two counts of slot-0 fetches taken above.
        fetches = [e for e in ex if e.letter == "G" and e.echo == "G"]
        candidates = []
        for k in range(switched_from, switched_by + 1):
            fold = h.TriggeredFold()
            plain_folds = fold.folds
            seen0 = 0
            for e in fetches:
                if e.slot == 0:
                    seen0 += 1
                for v in e.values:
                    if seen0 <= k:
                        fold.add(e.slot, v, TICKS)
                    else:
                        plain_folds[e.slot].add(v, TICKS)
            candidates.append([plain_folds[0].channels, plain_folds[1].channels])

        def explained():
            # The stop's append comes after its S reached the log.
            texts = [self.output(n).read_bytes() if self.output(n).exists() else None for n in (1, 2)]
            return next((lines for lines in candidates
                         if texts == [h.output_text(lines[0]), h.output_text(lines[1])]), None)
        try:
            h.wait_for(explained, timeout=10, what="output files that a switch point explains")
        except TimeoutError:
            pass
        expected = explained()
        self.assertIsNotNone(expected, "no switch point explains the output files")
        self.assertTrue(any(c >= 65534 for c in expected[0] + expected[1]),
                        "a marker after the switch counts as 65535 or 65534")

    # --------------------------------------------------------------- quit

    def quit_while_reading(self, how):
        p = self.start()
        self.letter("R")
        self.wait_gs(10)
        how(p)
        self.assertEqual(p.wait_exit(), 0)
        ex, _ = h.read_sim_log(p.sim_log)
        self.assertEqual(len(letters(ex, 0, "S")), 1, "S goes out once")
        self.assertEqual(len(letters(ex, 1, "S")), 1)
        released = [line for line in p.sim_log.read_text().splitlines() if " lost " in line]
        self.assertEqual(len(released), 2, "devices released once")
        self.assertEqual(ex[-1].letter, "S", "nothing after the stop")
        for slot in (0, 1):
            self.assertOutput(slot + 1, plain(readings(ex, slot)[0]))

    def test_quit_by_alt_f4_stops_and_appends_once(self):
        self.quit_while_reading(lambda p: p.keys(TITLE, "alt+F4"))

    def test_quit_by_the_menu_stops_and_appends_once(self):
        def by_menu(p):
            app = h.find_app("ct_text")
            h.press(h.find_one(app, lambda n: n.getRoleName() == "menu item" and n.name == "Quit",
                               "menu item Quit"))
        self.quit_while_reading(by_menu)

    def test_close_box_stops_and_appends_once(self):
        self.quit_while_reading(lambda p: p.close_box(TITLE))

    # --------------------------------------------------------------- help

    def test_F1_opens_the_help_file_as_one_argument(self):
        p = self.start()
        p.keys(TITLE, "F1")
        calls = h.wait_for(lambda: h.read_calls(self.help_calls), what="the help viewer")
        path = str(self.data / "Help Files" / "QTX RV5 Help.chm")
        self.assertEqual(calls, [[path]])
        p.wait_trace("^start: xdg-open " + re.escape(path) + "$")


    def test_F1_without_xdg_open_says_what_to_install(self):
        empty = self.data / "no-programs"
        empty.mkdir()
        p = h.Program("ct_text", self.data, self.simulate, env={"PATH": str(empty)}).start()
        self.program = p
        p.window(TITLE)
        p.keys(TITLE, "F1")
        path = self.data / "Help Files" / "QTX RV5 Help.chm"
        told = (f"Can't open '{path}': xdg-open is not installed. Install xdg-utils "
                "(for the help file also a CHM viewer such as xchm).")
        p.wait_trace("^status: " + re.escape(told) + "$")
        p.wait_trace("^message: Error: " + re.escape(told) + "$")

    # ------------------------------------------------------------- layout

    def test_count_boxes_hold_their_digits_whole(self):
        """The digits' glyph boxes (read through the accessibility bus) lie
        inside their count box, with the desktop's normal and larger text."""
        import pyatspi
        for scale in ("1", "1.5"):
            with self.subTest(text_scale=scale):
                p = h.Program("ct_text", self.data, self.simulate,
                              env={"GDK_DPI_SCALE": scale}).start()
                self.program = p
                p.window(TITLE)
                app = h.find_app("ct_text")
                self.letter("R")
                for name in ("Counter Timer One", "Counter Timer Two"):
                    box = h.find_text(app, name)
                    h.wait_for(lambda: h.read_text(box).isdigit(), what=f"a count in {name}")
                    frame = box.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                    text = box.queryText()
                    for k in range(text.characterCount):
                        glyph = text.getCharacterExtents(k, pyatspi.DESKTOP_COORDS)
                        self.assertGreaterEqual(glyph[1], frame.y, f"{name}: digit {k} cut at the top")
                        self.assertLessEqual(glyph[1] + glyph[3], frame.y + frame.height,
                                             f"{name}: digit {k} cut at the bottom")
                self.letter("S")
                p.keys(TITLE, "alt+F4")
                self.assertEqual(p.wait_exit(), 0)
                p.kill()  # closes its log
                self.letter("X")


if __name__ == "__main__":
    unittest.main()
