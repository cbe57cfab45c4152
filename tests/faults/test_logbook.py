"""The logbook end to end, on one data folder and two simulated
counter-timers: ct_text's three appends, a ct_graph reading, `ct_probe
record`, a `ct_probe record` ended by SIGKILL and recovered, and a plateau
scan. Output/Readings.csv, read with Python's csv module, must hold one line
per reading and no more, each naming the file and the lines where the
simulator's logged values, folded by ctharness (not by the programs), stand,
with the width and the voltage that the instruments were sent."""

import csv
import os
import signal
import subprocess
import unittest

import faultsupport
from faultsupport import h

MAX_MISSING = 2 * 5000 // 5  # a recovered reading may miss its last 2 s of 1 ms channels


def probe_path():
    return os.environ.get("CT_PROBE") or str(h.build_dir() / "probe" / "ct_probe")


class LogbookTest(faultsupport.FaultTest):
    def probe(self, log, *args, wait=True):
        env = dict(os.environ, COUNTER_TIMER_DIR=str(self.data),
                   COUNTER_TIMER_SIMULATE=f"2,batch=20,log={log}")
        process = subprocess.Popen([probe_path(), *args], env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE if wait else subprocess.DEVNULL)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        if wait:
            _, err = process.communicate(timeout=120)
            self.assertEqual(process.returncode, 0, err.decode())
        return process

    def keep_log(self, name):
        """The program's simulator log, moved aside for the next program."""
        kept = self.data / name
        (self.data / "sim.log").rename(kept)
        return h.read_sim_log(kept)[0]

    def readings(self, exchanges, count):
        """Each slot's first `count` readings, R to S, folded."""
        return {slot: [h.fold_reading(exchanges, slot, k, "S") for k in range(count)] for slot in (0, 1)}

    def test_every_reading_has_one_line_where_its_counts_are(self):
        want = []  # (file, fold, exact) in the order each file got them
        voltages = {}

        self.launch("ct_text", "2,batch=20")
        for k in range(3):
            before = len(self.gets(0))
            self.letter("R")
            self.wait_gets(0, before + 4)
            self.letter("S")
        self.quit()
        text = self.readings(self.keep_log("text.log"), 3)
        for slot in (0, 1):
            want += [(f"Output_{slot + 1}.txt", fold, True) for fold in text[slot]]

        self.launch("ct_graph", "2,batch=20")
        self.letter("R")
        self.wait_gets(0, 4)
        self.letter("S")
        self.wait_outputs(1, 1)
        self.quit()
        graph = self.readings(self.keep_log("graph.log"), 1)
        for slot in (0, 1):
            [path] = self.outputs(slot)
            want.append((path.name, graph[slot][0], True))

        h.set_fields(self.settings[0], channelCount=30)
        h.set_fields(self.settings[1], channelCount=30)
        before = set(p.name for p in (self.data / "Output").iterdir())
        self.probe(self.data / "record.log", "record", "--quiet")
        recorded = self.readings(h.read_sim_log(self.data / "record.log")[0], 1)
        made = sorted(set(p.name for p in (self.data / "Output").iterdir()) - before)
        for slot in (0, 1):
            [name] = [n for n in made if n.startswith(f"Output_{slot + 1} ")]
            want.append((name, recorded[slot][0], True))

        # A reading killed in its middle, then recovered.
        h.set_fields(self.settings[0], channelCount=0)
        h.set_fields(self.settings[1], channelCount=0)
        killed = self.probe(self.data / "killed.log", "record", "--quiet", wait=False)
        h.wait_for(lambda: any(p.stat().st_size > 600 for p in (self.data / "Output").glob(".journal-*")),
                   what="the journals to hold some channels")
        killed.send_signal(signal.SIGKILL)
        killed.wait()
        self.probe(self.data / "recover.log", "recover")
        lost = self.readings(h.read_sim_log(self.data / "killed.log")[0], 1)
        for slot in (0, 1):
            [path] = (self.data / "Output").glob(f"Output_{slot + 1} * recovered.txt")
            want.append((path.name, lost[slot][0], False))

        self.probe(self.data / "plateau.log", "plateau", "--from", "400", "--to", "450", "--step", "50",
                   "--seconds", "0.01", "--settle", "0")

        for log in ("text.log", "graph.log", "record.log", "killed.log"):
            for e in h.read_sim_log(self.data / log)[0]:
                if e.letter == "R":
                    voltages.setdefault(e.slot, set()).add(h.payload_settings(e.payload)["highVoltage"])

        with open(self.data / "Output" / "Readings.csv", newline="", encoding="utf-8") as f:
            rows = list(csv.DictReader(f))
        scans = [r for r in rows if r["end"] == "plateau scan"]
        self.assertEqual(sorted(r["file"][:10] for r in scans), ["Plateau_1 ", "Plateau_2 "])
        for r in scans:
            self.assertEqual((r["first_line"], r["lines"], r["ticks_per_channel"]), ("2", "2", "50"), r)
        rows = [r for r in rows if r not in scans]
        self.assertEqual(len(rows), len(want), [(r["file"], r["first_line"], r["lines"]) for r in rows])
        self.assertEqual(len({(r["file"], r["first_line"]) for r in rows}), len(rows), "a line twice")
        for name in {w[0] for w in want}:
            mine = [r for r in rows if r["file"] == name]
            wanted = [w for w in want if w[0] == name]
            self.assertEqual(len(mine), len(wanted), name)
            lines = (self.data / "Output" / name).read_bytes().split(b"\r\n")[:-1]
            counts = [int(x) for x in lines]
            for row, (_, fold, exact) in zip(mine, wanted):
                first, n = int(row["first_line"]), int(row["lines"])
                there = counts[first - 1:first - 1 + n]
                if exact:
                    self.assertEqual(there, fold, f"{name} from line {first}")
                else:
                    self.assertEqual(row["end"], "recovered")
                    self.assertEqual(there, fold[:n], name)
                    self.assertLessEqual(len(fold) - n, MAX_MISSING, name)
                    self.assertEqual(first - 1 + n, len(counts), name)
                self.assertEqual((row["width"], row["unit"], row["ticks_per_channel"]),
                                 (str(self.WIDTH), self.UNIT, "5"), row)
                slot = int(row["instrument"]) - 1
                self.assertEqual({int(row["high_voltage"])}, voltages[slot], row)
        # ct_text's appends follow one another in its file.
        text_rows = [r for r in rows if r["file"] == "Output_1.txt"]
        self.assertEqual([int(r["first_line"]) for r in text_rows],
                         [1, 1 + len(text[0][0]), 1 + len(text[0][0]) + len(text[0][1])])


if __name__ == "__main__":
    unittest.main()
