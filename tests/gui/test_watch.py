"""The settings watch of ct_graph driven by writing command letters into the
settings files while it runs."""

import os
import unittest

import ctgui
from ctgui import h


class SettingsWatchTest(ctgui.GraphTest):
    def setUp(self):
        super().setUp()
        h.set_fields(self.settings[0], channelWidth=4, unitLetter="m", channelCount=0)
        self.first = self.settings[0]

    def start_from_file(self):
        self.launch(simulate="1,batch=20,rate=20000", accessibility=False)
        h.set_letter(self.first, "R")
        after = self.wait_letter_trace("R")
        self.wait_count("R", 1)
        return after

    def wait_more_g(self, count):
        """Waits for `count` further polls of the reading; they are at least
        10 ms apart, so 100 of them span two settings polls or more."""
        have = len(self.exchanges("G"))
        self.wait_count("G", have + count)

    def test_h_sends_the_settings_once(self):
        self.launch(simulate="1", accessibility=False)
        h.set_letter(self.first, "H")
        after = self.wait_letter_trace("H")
        h.set_letter(self.first, "S")
        self.wait_letter_trace("S", after)
        self.assertEqual(len(self.exchanges("H")), 2)   # start-up and the letter

    def test_r_starts_and_s_stops_and_writes_the_output_file(self):
        after = self.start_from_file()
        self.wait_more_g(5)
        h.set_letter(self.first, "S")
        self.wait_letter_trace("S", after)
        self.wait_count("S", 1)
        want = h.output_text(h.fold_reading(self.program.exchanges(), 0))
        [path] = self.wait_outputs(0, 1)
        h.wait_for(lambda: path.read_bytes() == want, timeout=10, what="the folded channels")
        self.assertEqual(len(self.exchanges("R")), 1)

    def test_the_same_letter_written_again_does_not_start_again(self):
        after = self.start_from_file()
        h.set_letter(self.first, "R")
        self.wait_more_g(100)
        h.set_letter(self.first, "S")
        self.wait_letter_trace("S", after)
        self.wait_count("S", 1)
        self.assertEqual(len(self.exchanges("R")), 1)

    def test_another_letter_in_between_lets_r_start_again(self):
        after = self.start_from_file()
        h.set_letter(self.first, "X")
        after = self.wait_letter_trace("X", after)
        h.set_letter(self.first, "R")
        self.wait_letter_trace("R", after)
        self.wait_count("R", 2)
        self.assertEqual(len(self.exchanges("R")), 2)

    def test_switching_to_the_second_instrument_obeys_its_file(self):
        h.set_fields(self.settings[1], highVoltage=650)
        h.set_letter(self.settings[1], "R")
        program = self.launch(simulate="1,batch=20")
        h.select_radio(self.app(), "QTX Counter Timer Two")
        program.wait_trace(r"^box ID_TEXTCTRL3: 650$")
        self.wait_letter_trace("R")
        self.wait_count("R", 1)
        self.assertEqual(len(self.exchanges("H")), 1)   # the switch sends nothing

    def test_an_unreadable_selected_file_holds_the_reading(self):
        after = self.start_from_file()
        self.wait_more_g(5)
        kept = self.first.read_bytes()
        self.first.unlink()
        self.program.wait_trace(r"^message: Error: .*Settings_1\.txt", after=after)
        after = self.wait_letter_trace(r"\x00", after)
        held_at = len(self.exchanges("G"))

        # Back in one step, with the letter S.
        restored = self.data / "restored.txt"
        restored.write_bytes(kept)
        h.set_letter(restored, "S")
        os.replace(restored, self.first)
        self.wait_letter_trace("S", after)
        self.wait_count("S", 1)
        exchanges = self.program.exchanges()
        stop = next(k for k, e in enumerate(exchanges) if e.letter == "S")
        self.assertEqual(sum(1 for e in exchanges[:stop] if e.letter == "G"), held_at)


if __name__ == "__main__":
    unittest.main()
