"""Settings files that go wrong during a reading. An unreadable or
truncated first file reads as the letter NUL: the reading is held (no more
fetches), an unreadable file is reported once however many polls meet it,
and the restored letter R writes the held reading, then starts a new one.
A file of random bytes
crashes nothing and writes past no buffer (the AddressSanitizer build runs
these same tests)."""

import os
import random
import shutil
import unittest

from faultsupport import FaultTest, h

CANT_OPEN_SETTINGS = r"^message: .*Error: can't open file '.*Settings_1\.txt'"


class SettingsFileFaultTest(FaultTest):
    def reading(self, name):
        program = self.launch(name, "2,batch=20")
        self.letter("R", wait=False)
        self.wait_gets(0, 5)
        return program

    def held_then_restarted(self, spoil, restore, reported=False):
        """Spoils Settings_1.txt during the reading, checks the hold over
        several polls, restores it with the letter R and checks that a new
        reading runs. Returns the text the two readings give, the held one
        (written by the new R) and the new one (written by its S)."""
        original = self.settings[0].read_bytes()
        spoil(self.settings[0])
        self.wait_polls()
        if reported:
            self.program.wait_trace(CANT_OPEN_SETTINGS)
            self.close_error_dialog("Settings_1.txt")
        fetched = len(self.gets(0))
        self.wait_polls(4)
        self.assertEqual(len(self.gets(0)), fetched, "fetches went on while held")
        self.program.check_alive()

        restore(self.settings[0], original)
        h.replace_file(self.settings[0], original)
        self.letter("R", wait=False)
        self.program.wait_exchanges(lambda ex: sum(1 for e in ex if e.slot == 0 and e.letter == "R") == 2,
                                    what="the second R")
        self.wait_gets(0, fetched + 5)
        self.letter("S")
        held = h.fold_reading(self.program.exchanges(), 0, 0, "R", ticks=h.channel_ticks(self.WIDTH, self.UNIT))
        return h.output_text(held) + h.output_text(self.fold_between(0, start_index=1))

    def assert_graph_files_hold(self, text):
        """ct_graph's files, oldest first, hold `text` (two readings stopped
        within one second share a file)."""
        def written():
            files = sorted(self.outputs(0), key=lambda p: p.stat().st_mtime_ns)
            return b"".join(p.read_bytes() for p in files) == text
        h.wait_for(written, timeout=15, what="the output files to hold both readings")

    @staticmethod
    def remove(path):
        path.unlink()

    @staticmethod
    def make_directory(path):
        # Opens, but cannot be read.
        path.unlink()
        path.mkdir()

    @staticmethod
    def truncate(path):
        # Cut inside the first comment: no value character is left.
        h.replace_file(path, path.read_bytes()[:20])

    @staticmethod
    def restore(path, original):
        if path.is_dir():
            shutil.rmtree(path)

    def test_graph_file_removed(self):
        self.reading("ct_graph")
        text = self.held_then_restarted(self.remove, self.restore, reported=True)
        self.assertEqual(len(self.traces_matching(CANT_OPEN_SETTINGS)), 1)
        self.assert_graph_files_hold(text)
        self.quit()

    def test_graph_file_truncated(self):
        self.reading("ct_graph")
        text = self.held_then_restarted(self.truncate, self.restore)
        self.assertEqual(self.traces_matching(CANT_OPEN_SETTINGS), [])
        self.assert_graph_files_hold(text)
        self.quit()

    def test_text_file_unreadable(self):
        self.reading("ct_text")
        output = self.text_output(0)
        text = self.held_then_restarted(self.make_directory, self.restore, reported=True)
        self.assertEqual(len(self.traces_matching(CANT_OPEN_SETTINGS)), 1)
        # The held reading was appended by the new R, then the new one by S.
        h.wait_for(lambda: output.read_bytes() == text, timeout=15, what="Output_1.txt to hold both readings")
        self.quit()

    def test_text_file_truncated(self):
        self.reading("ct_text")
        text = self.held_then_restarted(self.truncate, self.restore)
        self.assertEqual(self.traces_matching(CANT_OPEN_SETTINGS), [])
        h.wait_for(lambda: self.text_output(0).read_bytes() == text, timeout=15,
                   what="Output_1.txt to hold both readings")
        self.quit()


class RandomSettingsTest(FaultTest):
    """Both settings files replaced by random bytes poll after poll, now and
    then led by a command letter so that readings start, stop and send."""

    ROUNDS = 14

    def random_files(self, name, seed):
        self.launch(name, "2,batch=20")
        rng = random.Random(seed)
        leads = [b"R ", b"", b"H ", b"", b"S ", b"R ", b"", b"S "]
        for k in range(self.ROUNDS):
            for path in self.settings:
                size = rng.choice([0, 1, 31, 694, 695, rng.randrange(0, 4000)])
                body = bytes(rng.randrange(256) for _ in range(size))
                h.replace_file(path, leads[k % len(leads)] + body)
            self.wait_polls()
            self.program.check_alive()
        self.assertTrue(any(e.letter == "R" for e in self.program.exchanges()))
        self.quit()

    def test_graph(self):
        self.random_files("ct_graph", seed=11)

    def test_text(self):
        self.random_files("ct_text", seed=12)


if __name__ == "__main__":
    unittest.main()
