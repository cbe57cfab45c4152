"""What the end-to-end tests of ct_graph share beyond the harness: a test
case that launches ct_graph on a fresh data folder, the accessible controls
of its window, menus, screenshots and the output files."""

import math
import os
import re
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "harness"))
import ctharness as h  # noqa: E402

TITLE = "QTX Counter Timer"
SIX_GRAPHS = "Sorry you can only plot 6 graphs. Check Overwrite Graphs to continue"


def graph_path():
    return Path(os.environ.get("CT_GRAPH") or h.build_dir() / "graph" / "ct_graph")


class GraphTest(h.ProgramTest):
    """Each test gets its own data folder (with a space in its name, as the
    real one has) holding the sample settings files and an Output folder."""

    temp_prefix = "ct-gui-"

    def launch(self, simulate="1,batch=50", accessibility=True, env=None, cwd=None):
        """Starts ct_graph and waits for its window; returns the Program."""
        program = h.Program("ct_graph", self.data, simulate=simulate, path=graph_path(), env=env,
                            cwd=cwd)
        return self.started(program, TITLE, accessibility=accessibility)

    def app(self):
        return h.find_app("ct_graph")

    # --- ending

    def quit_with(self, how):
        """Ends the program by "alt+x", "alt+F4" or "close box"; waits for it."""
        if how == "close box":
            self.program.close_box(TITLE)
        else:
            self.program.keys(TITLE, how)
        self.assertEqual(self.program.wait_exit(), 0, self.program.stderr_text()[-2000:])

    # --- settings watch

    def wait_letter_trace(self, letter, after=0):
        """Waits until the settings poll reports that it saw `letter`."""
        return self.program.wait_trace(rf"^command letter: {re.escape(letter)}$", after=after)[0] + 1


def settings_of(path):
    """The record of a settings file as the payload dict of the harness."""
    f = h.read_fields(Path(path).read_bytes())
    return {"commandLetter": f["commandLetter"], "highVoltage": int(f["highVoltage"]),
            "discriminatorLevel": int(f["discriminatorLevel"]),
            "channelCount": int(f["channelCount"]), "channelWidth": int(f["channelWidth"]),
            "unitLetter": f["unitLetter"], "triggerMode": f["triggerMode"],
            "reserved1": f["reserved1"], "reserved2": f["reserved2"]}


def menu(app, label):
    """Activates a menu item (a check item too) of the window by its label
    (without mnemonic)."""
    item = h.find_one(app, lambda n: n.getRoleName() in ("menu item", "check menu item") and n.name == label,
                      f"menu item {label!r}")
    h.press(item)


def choose(app, current, item):
    """Chooses `item` in the choice that now shows `current`, as a user
    picking it from the list does."""
    combo = h.find_one(app, lambda n: n.getRoleName() == "combo box" and n.name == current,
                       f"choice showing {current!r}")
    items = h.find_all(combo, lambda n: n.getRoleName() == "menu item")
    names = [n.name for n in items]
    if item not in names:
        raise LookupError(f"{current!r} offers {names}, not {item!r}")
    combo.querySelection().selectChild(names.index(item))


def save_through_dialog(app, window, title, target):
    """Presses the window's "Save...", types `target` into the file chooser
    called `title` and saves; returns once the file has bytes in it."""
    import pyatspi
    click(h.find_button(window, "Save..."))
    dialog = h.find_one(app, lambda n: n.name == title
                        and n.getRoleName() in ("dialog", "file chooser"), "the save dialog")
    box = h.find_one(dialog, lambda n: n.getRoleName() == "text"
                     and n.getState().contains(pyatspi.STATE_SHOWING)
                     and n.getState().contains(pyatspi.STATE_EDITABLE), "the path box")
    h.set_text(box, str(target))
    h.wait_for(lambda: h.read_text(box) == str(target), what="the typed path")
    save = h.find_button(dialog, "Save")

    # GTK may take the first press before the typed path; press again until the file is there.
    def saved():
        if target.is_file() and target.stat().st_size > 0:
            return True
        if h.window_named(title):
            click(save)
        return False
    h.wait_for(saved, interval=0.5, what=f"the file {target.name}")


def through_file_dialog(app, title, button, path, location=False):
    """Types `path` into the file chooser called `title`, which a click has
    just opened, and confirms it with `button` until the dialog is gone.
    `location`: an open dialog, whose path box appears on Ctrl+L."""
    import pyatspi
    dialog = h.find_one(app, lambda n: n.name == title
                        and n.getRoleName() in ("dialog", "file chooser"), title)
    if location:
        subprocess.run(["xdotool", "windowfocus", "--sync", h.wait_for(lambda: h.window_named(title))],
                       check=True)
        subprocess.run(["xdotool", "key", "ctrl+l"], check=True)
    box = h.find_one(dialog, lambda n: n.getRoleName() == "text"
                     and n.getState().contains(pyatspi.STATE_SHOWING)
                     and n.getState().contains(pyatspi.STATE_EDITABLE), "the path box")
    h.set_text(box, str(path))
    h.wait_for(lambda: h.read_text(box) == str(path), what="the typed path")
    confirm = h.find_button(dialog, button)

    # A first click may only close the path box's completion list.
    def confirmed():
        if h.window_named(title) is None:
            return True
        click(confirm)
        return False
    h.wait_for(confirmed, interval=0.5, what=f"the dialog {title!r} to close")


def click(node):
    """Clicks the middle of a control with the pointer (XTEST). Unlike an
    accessible action, the click does not hold the accessibility bus while
    the handler runs, so a message box it opens can be read."""
    import pyatspi
    e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    subprocess.run(["xdotool", "mousemove", "--sync", str(e.x + e.width // 2),
                    str(e.y + e.height // 2), "click", "1"], check=True)


def check_box(app, label):
    return h.find_one(app, lambda n: n.getRoleName() == "check box" and n.name == label,
                      f"check box {label!r}")


def is_checked(node):
    import pyatspi
    return node.getState().contains(pyatspi.STATE_CHECKED)


def window_geometry(window_id):
    """(x, y, width, height) of an X window on the screen."""
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", str(window_id)],
                         capture_output=True, text=True, check=True).stdout
    v = dict(line.split("=", 1) for line in out.split())
    return int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"])


class Picture:
    """The pixels of a picture file, read through ImageMagick."""

    def __init__(self, path):
        size = subprocess.run(["identify", "-format", "%w %h", str(path)],
                              capture_output=True, text=True, check=True).stdout.split()
        self.width, self.height = int(size[0]), int(size[1])
        self.rgb = subprocess.run(["convert", str(path), "-depth", "8", "rgb:-"],
                                  capture_output=True, check=True).stdout

    def pixel(self, x, y):
        k = 3 * (y * self.width + x)
        return tuple(self.rgb[k:k + 3])

    def find(self, colour, box):
        """Points of `colour` inside box (x0, y0, x1, y1), x1 and y1 excluded."""
        x0, y0, x1, y1 = box
        return [(x, y) for y in range(y0, y1) for x in range(x0, x1) if self.pixel(x, y) == colour]


def rounding_place(sd):
    """The decimal place (a power of ten) of the second significant digit
    of `sd` once rounded: 0.1527 -> 0.01, 0.996 -> 0.1 (it rounds to 1.0)."""
    place = 10.0 ** (math.floor(math.log10(sd)) - 1)
    if round(sd / place) >= 100:
        place *= 10
    return place


def rounding_error(shown, value, sd, with_sd=True):
    """Why `shown` is not `value` (± `sd`) rounded to two significant digits
    of sd, or None. `value` and `sd` may be %.6g texts of the true numbers,
    so a place next to the expected one is taken where sd lies within 1e-5
    of a rounding boundary, and the value may differ by its last digit."""
    parts = shown.split(" \u00b1 ")
    if len(parts) != (2 if with_sd else 1):
        return f"{shown!r}: expected {'value ± uncertainty' if with_sd else 'a value alone'}"
    places = {rounding_place(sd * (1 + e)) for e in (-1e-5, 0, 1e-5)}
    for part, want in zip(parts, (value, sd)):
        decimals = len(part.split(".")[1]) if "." in part else 0
        place = 10.0 ** -decimals
        if not any(abs(place / p - 1) < 1e-9 or (decimals == 0 and place <= p) for p in places):
            return f"{shown!r}: {part} is not rounded to {sorted(places)} for sd {sd}"
        if abs(float(part) - want) > max(places) / 2 + 1e-5 * abs(want):
            return f"{shown!r}: {part} is not {want} rounded"
    return None
