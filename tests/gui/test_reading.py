"""A reading started and stopped with the Start and Stop buttons: each
output file holds exactly the channels that an independent fold of the
simulator's logged tick values gives, once; no reading, no file."""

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

    def test_start_up_and_quit_without_a_reading_leave_no_file(self):
        self.launch(simulate="2,batch=37")
        self.quit_with("alt+x")
        self.assertEqual(list((self.data / "Output").iterdir()), [])


if __name__ == "__main__":
    unittest.main()
