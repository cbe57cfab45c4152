"""An instrument pulled in the middle of a reading: every tick says
"Device not connected", the other instrument goes on counting, nothing
crashes, and quitting writes every completed channel of both, also when the
pulled one is the instrument whose answer decides the stop."""

import unittest

from faultsupport import FaultTest, h

NOT_CONNECTED = r"^status: Device not connected$"


class UnplugTest(FaultTest):
    def pull_mid_reading(self, name, simulate, pulled):
        """Starts a reading by the letter R, waits until the pulled
        instrument has failed ten fetches while the other kept answering,
        and returns the other slot."""
        program = self.launch(name, simulate)
        self.letter("R", wait=False)
        other = 1 - pulled
        self.wait_gets(pulled, 10, echoed=False)
        failed_at = len(self.gets(other, echoed=True))
        self.wait_gets(other, failed_at + 10)
        program.check_alive()
        # Each failed fetch shows the text once in its tick.
        shown = len(self.traces_matching(NOT_CONNECTED))
        self.assertGreaterEqual(shown, len(self.gets(pulled, echoed=False)) - 1)
        self.assertTrue(self.gets(pulled, echoed=True), "the pulled instrument answered before")
        return other

    def check_outputs(self, files_of):
        for slot in (0, 1):
            self.assert_file_holds(files_of(slot), self.fold_between(slot))

    def single_graph_file(self, slot):
        files = self.outputs(slot)
        self.assertEqual(len(files), 1, files)
        return files[0]

    def test_graph_other_instrument_pulled(self):
        # Slot 1 answers H, R and four G, then is gone.
        self.pull_mid_reading("ct_graph", "2,batch=20,unplug=1@6", pulled=1)
        self.quit()
        self.check_outputs(self.single_graph_file)

    def test_graph_selected_instrument_pulled(self):
        # The selected instrument's S goes unanswered at quit: the channels
        # of both are written all the same.
        self.pull_mid_reading("ct_graph", "2,batch=20,unplug=0@6", pulled=0)
        self.quit()
        self.check_outputs(self.single_graph_file)

    def test_text_first_instrument_pulled(self):
        # ct_text sends nothing before R: R and four G, then slot 0 is gone.
        other = self.pull_mid_reading("ct_text", "2,batch=20,unplug=0@5", pulled=0)
        # The other instrument's box went on showing its channels.
        h.wait_for(lambda: self.traces_matching(r"^box ID_TEXTCTRL1: \d+$"), what="the lower box")
        self.assertEqual(other, 1)
        self.quit()
        self.check_outputs(self.text_output)


if __name__ == "__main__":
    unittest.main()
