"""Compares what the power-cut test machine left behind with what its
virtual instrument logged on a serial port, which a cut cannot take back:

- after the cut in the middle of a reading, the recovered file holds the
  first channels of the plain fold of the logged values, byte for byte,
  and misses at most the last 2 s of them;
- after the cut a moment after a reading of 300 channels ended and said
  "wrote <path> <channels>", its output file holds exactly the first
  <channels> channels (ct_graph's end: one past the number, 301);
- the logbook, read with Python's csv module, holds one line for each of
  the two readings, never two: the recovered one with the channels its
  file holds, and the finished one with its <channels> and the width sent.

The fold is ctharness's own, written independently of the programs' code.

usage: powercut-check.py WORK_DIR"""

import csv
import io
import re
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "harness"))
import ctharness as h  # noqa: E402

CHANNEL_TICKS = h.channel_ticks(100, "m")   # the disk's settings: 10 ms
CHANNELS_PER_SECOND = 5000 // CHANNEL_TICKS
STOPPED_CHANNELS = 300
WROTE = re.compile(r"^VMTEST NOTE wrote (.*) (\d+)$", re.M)


def logged_values(path):
    """G values of slot 0 after its last R (and before an S), from a log
    that the cut may have ended in the middle of a line."""
    data = path.read_bytes()
    lines = data.split(b"\n")[:-1]  # the last piece has no end: cut off
    values = None
    for line in lines:
        words = line.decode("ascii", "replace").split()
        if len(words) < 3 or words[0] != "0":
            continue
        if words[1] == "R":
            values = []
        elif words[1] == "S" and values is not None:
            break
        elif words[1] == "G" and words[2] == "G" and values is not None:
            values.extend(int(v) for v in words[3:])
    if values is None:
        raise SystemExit(f"FAIL: no R in {path}")
    return values


def dumped_files(path):
    """The files the machine sent between "=== <name>" lines, by name."""
    files = {}
    for piece in path.read_bytes().split(b"=== ")[1:]:
        name, _, body = piece.partition(b"\n")
        files.setdefault(name.decode(), []).append(body)
    return files


def main():
    work = Path(sys.argv[1])
    failures = []

    fold = h.fold_values(logged_values(work / "reading.simlog"), CHANNEL_TICKS)
    recovered = b"".join(dumped_files(work / "stopped.files").get("recovered", []))
    channels = recovered.count(b"\r\n")
    missing = len(fold) - channels
    print(f"powercut: mid-reading cut after {len(fold)} logged channels: "
          f"{channels} recovered, {missing} missing ({missing / CHANNELS_PER_SECOND:.2f} s)")
    if channels == 0:
        failures.append("nothing was recovered of the reading cut in its middle")
    elif recovered != h.output_text(fold[:channels]):
        failures.append("the recovered file is not the start of the logged channels")
    if missing > 2 * CHANNELS_PER_SECOND:
        failures.append(f"the recovered file misses {missing} channels, more than 2 s")

    fold = h.fold_values(logged_values(work / "stopped.simlog"), CHANNEL_TICKS)
    outputs = dumped_files(work / "final.files").get("output", [])
    wrote = WROTE.findall((work / "stopped.console.txt").read_text(errors="replace"))
    written = int(wrote[0][1]) if len(wrote) == 1 else 0
    if written not in (STOPPED_CHANNELS, STOPPED_CHANNELS + 1):
        failures.append(f"the finished reading said {wrote}, one file of 300 or 301 channels expected")
    elif len(fold) < written:
        failures.append(f"the instrument logged only {len(fold)} channels of the finished reading")
    elif len(outputs) != 1:
        failures.append(f"{len(outputs)} output files of the finished reading")
    elif outputs[0] != h.output_text(fold[:written]):
        lines = outputs[0].count(b"\r\n")
        failures.append(f"the finished reading's output file is not whole after the cut: "
                        f"{lines} lines, {len(outputs[0])} bytes")
    else:
        print(f"powercut: finished reading's file whole after the cut: "
              f"{written} channels, {len(outputs[0])} bytes")

    logbooks = dumped_files(work / "final.files").get("logbook", [])
    rows = list(csv.DictReader(io.StringIO(logbooks[0].decode("utf-8"), newline=""))) if logbooks else []
    recovered_rows = [r for r in rows if r["file"].endswith(" recovered.txt")]
    finished_rows = [r for r in rows if r not in recovered_rows]
    if len(recovered_rows) != 1 or len(finished_rows) != 1:
        failures.append(f"the logbook holds {len(recovered_rows)} lines of the recovered reading and "
                        f"{len(finished_rows)} of the finished one, 1 and 1 expected: {rows}")
    else:
        r, f = recovered_rows[0], finished_rows[0]
        expected = [(r, "1", str(channels), "recovered"), (f, "1", str(written), "channels")]
        for row, first, lines, end in expected:
            got = (row["first_line"], row["lines"], row["end"], row["width"], row["unit"],
                   row["ticks_per_channel"])
            if got != (first, lines, end, "100", "m", str(CHANNEL_TICKS)):
                failures.append(f"the logbook line of {row['file']} says {got}, "
                                f"expected {(first, lines, end, '100', 'm', str(CHANNEL_TICKS))}")
        if not failures:
            print(f"powercut: logbook: one line each for the recovered ({channels} channels) "
                  f"and the finished reading ({written} channels)")

    for f in failures:
        print("powercut: FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
