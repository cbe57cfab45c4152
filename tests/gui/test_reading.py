"""A reading started and stopped with the Start and Stop buttons: each
output file holds exactly the channels that an independent fold of the
simulator's logged tick values gives, once; no reading, no file."""

import re
import unittest

import ctgui
from ctgui import h


class ButtonReadingTest(ctgui.GraphTest):
    def test_output_files_hold_the_fold_of_the_logged_values(self):
        # 1 ms (5 ticks) for the first instrument, 0.3 ms (1 tick) for the
        # second; both continuous.
        h.set_fields(self.settings[0], channelWidth=10, unitLetter="m", channelCount=0)
        h.set_fields(self.settings[1], channelWidth=3, unitLetter="m", channelCount=0)
        program = self.launch(simulate="2,batch=37,rate=20000")
        app = self.app()

        h.press(h.find_button(app, "Start"))
        self.wait_count("G", 6, slot=1)
        h.press(h.find_button(app, "Stop"))
        self.wait_count("S", 2)

        exchanges = program.exchanges()
        for slot in (0, 1):
            channels = h.fold_reading(exchanges, slot)
            self.assertGreater(len(channels), 0)
            want = h.output_text(channels)
            [path] = self.wait_outputs(slot, 1)
            h.wait_for(lambda: path.read_bytes() == want, timeout=10,
                       what=f"{path.name} to hold the folded channels")

        # The last completed channel of the selected instrument was shown.
        shown = [t for t in program.traces() if t.startswith("box ID_TEXTCTRL5: ")]
        self.assertEqual(shown[-1], f"box ID_TEXTCTRL5: {len(h.fold_reading(exchanges, 0)) - 1}")
        self.quit_with("alt+x")
        # The quit's stop writes the stopped reading no second time.
        for slot in (0, 1):
            [path] = self.outputs(slot)
            self.assertEqual(path.read_bytes(), h.output_text(h.fold_reading(exchanges, slot)))

    def test_the_first_to_reach_its_channels_stops_both_and_the_status_says_so(self):
        # 20 channels of 1 ms on the first, 100 of 10 ms on the second: the
        # first ends the one reading of both, the second has 2 channels or so.
        h.set_fields(self.settings[0], channelWidth=10, unitLetter="m", channelCount=20)
        h.set_fields(self.settings[1], channelWidth=100, unitLetter="m", channelCount=100)
        program = self.launch(simulate="2,batch=37,rate=20000")
        h.press(h.find_button(self.app(), "Start"))
        self.wait_count("S", 2)
        exchanges = program.exchanges()
        wrote = []
        for slot in (0, 1):
            [path] = self.wait_outputs(slot, 1)
            channels = h.fold_reading(exchanges, slot)
            h.wait_for(lambda: path.read_bytes() == h.output_text(channels), timeout=10,
                       what=f"{path.name} to hold the folded channels")
            wrote.append(f"{path.name}: {len(channels)} channels")
        self.assertLess(len(h.fold_reading(exchanges, 1)), 100)
        told = ("Counter-timer 1 reached its 20 channels and stopped the reading. Wrote "
                + "; ".join(wrote))
        program.wait_trace("^status 1: " + re.escape(told) + "$")
        # A new start empties the field.
        after = len(program.traces())
        h.press(h.find_button(self.app(), "Start"))
        program.wait_trace(r"^status 1: $", after=after)
        self.quit_with("alt+x")

    def test_start_up_and_quit_without_a_reading_leave_no_file(self):
        self.launch(simulate="2,batch=37")
        self.quit_with("alt+x")
        self.assertEqual(list((self.data / "Output").iterdir()), [])


if __name__ == "__main__":
    unittest.main()
