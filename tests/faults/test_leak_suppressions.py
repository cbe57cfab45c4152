"""lsan.supp, with the options the fault tests run under, hides the leak of
GTK's file chooser (sort keys from g_utf8_collate_key_for_filename, seen as
realloc in g_realloc) but not a leak of the program's own through GLib's
g_malloc: a small program built here with AddressSanitizer leaks both, and
only its own leak is reported."""

import os
import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

PROGRAM = r"""
#include <glib.h>
int main(void) {
  /* As the file chooser's folder model does for each new name. */
  char* key = g_utf8_collate_key_for_filename("Output_1.txt", -1);
  key = NULL;
  /* A leak of the program's own, through GLib. */
  char* own = g_strdup("the program's own leak");
  own = NULL;
  (void)key;
  (void)own;
  return 0;
}
"""


class LeakSuppressionsTest(unittest.TestCase):
    def test_the_file_choosers_leak_is_hidden_and_an_own_one_is_not(self):
        if "LSAN_OPTIONS" not in os.environ or "ASAN_OPTIONS" not in os.environ:
            self.skipTest("run through ctest, which gives the fault tests their sanitizer options")
        folder = Path(tempfile.mkdtemp(prefix="ct-lsan-"))
        self.addCleanup(shutil.rmtree, folder, True)
        (folder / "leak.c").write_text(PROGRAM)
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "glib-2.0"], capture_output=True,
                               text=True, check=True).stdout.split()
        subprocess.run(["cc", "-fsanitize=address", "-g", "-O0", str(folder / "leak.c"), "-o",
                        str(folder / "leak"), *flags], check=True)
        r = subprocess.run([str(folder / "leak")], capture_output=True, text=True)
        report = r.stderr
        self.assertNotEqual(r.returncode, 0, report)
        self.assertIn("Direct leak of 23 byte(s)", report)
        self.assertIn("in g_malloc", report)
        self.assertNotIn("g_utf8_collate_key_for_filename", report)


if __name__ == "__main__":
    unittest.main()
