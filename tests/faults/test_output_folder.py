"""A missing Output folder at a stop: the failure is reported once in an
error dialog, nothing crashes, the counts stay, and once the folder is there
again the next stop writes them. The reading's journal, which lives in the
same folder, reports its own failure once at the start, not at every tick."""

import unittest

from faultsupport import FaultTest, h

CANT_OPEN = r"^message: .*Error: can't open file '.*Output_1[^']*\.txt' \(No such file or directory\)$"
CANT_OPEN_JOURNAL = r"^message: .*Error: can't open file '.*/Output/\.journal-\d-\d+' \(No such file or directory\)$"


class MissingOutputFolderTest(FaultTest):
    def stop_without_folder(self, name):
        """One instrument, a reading by R; the folder goes before S. Returns
        the channels the first stop should have written."""
        program = self.launch(name, "1,batch=20")
        (self.data / "Output").rmdir()
        self.letter("R", wait=False)
        program.wait_trace(CANT_OPEN_JOURNAL)
        self.close_error_dialog("can't open file")
        self.wait_gets(0, 5)
        self.letter("S")
        program.wait_trace(CANT_OPEN)
        self.close_error_dialog("can't open file")
        self.assertEqual(len(self.traces_matching(CANT_OPEN)), 1)
        self.assertEqual(len(self.traces_matching(CANT_OPEN_JOURNAL)), 1)
        program.check_alive()
        return self.fold_between(0)

    def stop_again(self):
        (self.data / "Output").mkdir()
        self.letter("X")
        self.letter("S")

    def test_graph(self):
        channels = self.stop_without_folder("ct_graph")
        self.assertTrue(channels)
        self.stop_again()
        [path] = h.wait_for(lambda: self.graph_outputs(0), what="an output file")
        self.assert_file_holds(path, channels)
        self.assertEqual(len(self.traces_matching(CANT_OPEN)), 1)
        self.quit()

    def test_text(self):
        channels = self.stop_without_folder("ct_text")
        self.assertTrue(channels)
        self.stop_again()
        self.assert_file_holds(self.text_output(0), channels)
        self.assertEqual(len(self.traces_matching(CANT_OPEN)), 1)
        self.quit()


if __name__ == "__main__":
    unittest.main()
