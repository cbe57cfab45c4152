"""Start-up and shutdown of ct_graph, judged by the simulator's log, the
status traces and the settings files."""

import unittest

import ctgui
from ctgui import h


class StartUpAndShutdownTest(ctgui.GraphTest):
    def setUp(self):
        super().setUp()
        # Two instruments with records that differ in every number.
        h.set_fields(self.settings[1], highVoltage=650, discriminatorLevel=3480,
                     channelCount=20, channelWidth=5, unitLetter="M")

    def test_each_way_out_sends_one_exit_report_per_instrument(self):
        for how in ("alt+x", "alt+F4", "close box"):
            with self.subTest(how=how):
                (self.data / "sim.log").unlink(missing_ok=True)
                self.launch(simulate="2", accessibility=False)
                expected = [ctgui.settings_of(p) for p in self.settings]

                # Start-up: exactly one H per instrument, carrying its file's record.
                self.wait_count("H", 2)
                for slot in (0, 1):
                    hs = self.exchanges("H", slot)
                    self.assertEqual(len(hs), 1)
                    self.assertEqual(h.payload_settings(hs[0].payload), expected[slot])
                    self.assertEqual(hs[0].echo, "H")

                self.quit_with(how)

                for slot in (0, 1):
                    hs = self.exchanges("H", slot)
                    self.assertEqual(len(hs), 2, f"instrument {slot}: {len(hs)} H in all")
                    exit_report = h.payload_settings(hs[1].payload)
                    self.assertEqual(exit_report, dict(expected[slot], highVoltage=0))
                # The exit report comes after the stop, and nothing after it.
                letters = [e.letter for e in self.program.exchanges()]
                self.assertEqual(letters[-4:], ["S", "S", "H", "H"])
                # The files keep the user's high voltage.
                self.assertEqual(ctgui.settings_of(self.settings[0])["highVoltage"], 500)
                self.assertEqual(ctgui.settings_of(self.settings[1])["highVoltage"], 650)

    def test_quitting_during_a_reading_stops_it_once_before_the_high_voltage_goes_off(self):
        h.set_fields(self.settings[0], channelWidth=10, unitLetter="m", channelCount=0)
        program = self.launch(simulate="1,batch=30,rate=20000")
        h.press(h.find_button(self.app(), "Start"))
        self.wait_count("G", 4)
        self.quit_with("alt+x")

        letters = [e.letter for e in program.exchanges() if e.letter != "G"]
        self.assertEqual(letters, ["H", "R", "S", "H"])
        self.assertEqual(h.payload_settings(self.exchanges("H")[-1].payload)["highVoltage"], 0)
        # Written once: a second write under the same stamp would double it.
        [path] = self.outputs(0)
        self.assertEqual(path.read_bytes(),
                         h.output_text(h.fold_reading(program.exchanges(), 0)))

    def test_without_instruments_nothing_is_exchanged_and_the_status_stays_empty(self):
        program = self.launch(simulate="0", accessibility=False)
        # The window shows only after the start-up sequence has run.
        statuses = [t for t in program.traces() if t.startswith("status:")]
        self.assertEqual(statuses, [])
        self.quit_with("alt+x")
        self.assertEqual(program.exchanges(), [])

    def test_an_instrument_that_does_not_answer_shows_device_not_connected(self):
        program = self.launch(simulate="1,unplug=0@0", accessibility=False)
        statuses = [t for t in program.traces() if t.startswith("status:")]
        self.assertEqual(statuses, ["status: Device not connected"])
        hs = self.exchanges("H")
        self.assertEqual([(e.slot, e.echo) for e in hs], [(0, "")])
        self.quit_with("alt+x")


if __name__ == "__main__":
    unittest.main()
