"""A missing Output folder at a stop: the failure is reported once in an
error dialog, nothing crashes, the counts stay, and once the folder is there
again the next stop writes them. The reading's journal, which lives in the
same folder, reports once at the start, not at every tick, that the folder
is missing and where it belongs."""

import unittest

from faultsupport import FaultTest, h

CANT_OPEN = r"^message: .*Error: can't open file '.*Output_1[^']*\.txt' \(No such file or directory\)$"
# The journal's failure names the folder the user knows, not the hidden journal.
FOLDER_MISSING = r"^message: .*Error: The Output folder is missing: readings cannot be written until it is made again as '.*/Output'$"
JOURNAL_NAMED = r"\.journal-"


class MissingOutputFolderTest(FaultTest):
    def stop_without_folder(self, name):
        """One instrument, a reading by R; the folder goes before S. Returns
        the channels the first stop should have written."""
        program = self.launch(name, "1,batch=20")
        (self.data / "Output").rmdir()
        self.letter("R", wait=False)
        program.wait_trace(FOLDER_MISSING)
        self.close_error_dialog("The Output folder is missing")
        self.wait_gets(0, 5)
        self.letter("S")
        program.wait_trace(CANT_OPEN)
        self.close_error_dialog("can't open file")
        self.assertEqual(len(self.traces_matching(CANT_OPEN)), 1)
        self.assertEqual(len(self.traces_matching(FOLDER_MISSING)), 1)
        self.assertFalse(self.traces_matching(JOURNAL_NAMED))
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
        [path] = h.wait_for(lambda: self.outputs(0), what="an output file")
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

    def test_next_start_writes_what_the_stop_could_not(self):
        # The folder made again, then a new reading: the counts of the one
        # before are written before the start clears them.
        for name in ("ct_graph", "ct_text"):
            with self.subTest(program=name):
                channels = self.stop_without_folder(name)
                self.assertTrue(channels)
                (self.data / "Output").mkdir()
                self.letter("X")
                self.letter("R")
                if name == "ct_graph":
                    [path] = h.wait_for(lambda: self.outputs(0), what="an output file")
                else:
                    path = self.text_output(0)
                self.assert_file_holds(path, channels)
                self.letter("S")
                self.quit()
                self.program.kill()
                for f in (self.data / "Output").iterdir():
                    f.unlink()
                (self.data / "sim.log").unlink()


if __name__ == "__main__":
    unittest.main()
