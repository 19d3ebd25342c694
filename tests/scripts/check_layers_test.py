#!/usr/bin/env python3
"""scripts/check-layers on small trees: each case writes a src/ tree and a layer table into a
temporary folder, runs the script on it and looks at its exit code and what it printed."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers")

TABLE = """# Architecture

| layer | folder | what it holds |
|---|---|---|
| 1 | `low` | the bottom |
| 2 | `mid` | |
| 2 | `side` | beside mid |
| 3 | `top` | |
| apart | `lib` | built on its own |
| apart | `mid/plugin` | built on its own, loaded by mid |
"""

CASES = [
    # (name, files, exit code, lines the output must contain)
    ("includes only downwards",
     {"low/a.h": "#pragma once\n",
      "mid/b.h": '#include "low/a.h"\n#include <vector>\n#include "gtest/gtest.h"\n',
      "top/c.cpp": '#include "mid/b.h"\n#include "low/a.h"\n#include "top/c.h"\n',
      "top/c.h": "",
      "lib/r.cpp": '#include "r.h"\n', "lib/r.h": "",
      "mid/plugin/api.h": "", "mid/plugin/p.cpp": '#include "mid/plugin/api.h"\n',
      "mid/d.cpp": '#include "mid/plugin/api.h"\n'},
     0, []),
    ("a cycle of two folders is printed as a path of includes",
     {"low/a.h": '#pragma once\n#include "mid/b.h"\n',
      "mid/b.h": '#include "low/a.h"\n'},
     1, ["include cycle among the folders low, mid; one of its paths: low -> mid -> low",
         "  src/low/a.h:2 includes mid/b.h",
         "  src/mid/b.h:1 includes low/a.h",
         "src/low/a.h:2: low includes mid/b.h, but mid is above low in the layer order"]),
    ("a cycle of three folders",
     {"low/a.cpp": '#include "top/c.h"\n', "mid/b.h": '#include "low/a.h"\n', "low/a.h": "",
      "top/c.h": '// the path goes through two files of top\n#include "top/d.h"\n',
      "top/d.h": '#include "mid/b.h"\n'},
     1, ["include cycle among the folders low, mid, top; one of its paths: low -> top -> mid -> low",
         "  src/low/a.cpp:1 includes top/c.h", "  src/top/d.h:1 includes mid/b.h",
         "  src/mid/b.h:1 includes low/a.h"]),
    ("an upward include without a cycle",
     {"low/a.cpp": '#include <string>\n  #  include "top/c.h"\n', "top/c.h": ""},
     1, ["src/low/a.cpp:2: low includes top/c.h, but top is above low in the layer order"]),
    ("folders on one level do not include each other",
     {"mid/b.cpp": '#include "side/s.h"\n', "side/s.h": ""},
     1, ["src/mid/b.cpp:1: mid includes side/s.h, but side sits beside mid in the layer order"]),
    ("a header that does not exist yet counts by its folder",
     {"low/a.cpp": '#include "top/later.h"\n', "top/c.h": ""},
     1, ["src/low/a.cpp:1: low includes top/later.h, but top is above low"]),
    ("a folder the table does not list",
     {"low/a.h": "", "new/n.cpp": '#include "low/a.h"\n'},
     1, ["src/new/: the folder new is not in the layer table of docs/architecture.md; give it a row there"]),
    ("a file directly in src/",
     {"main.cpp": '#include "top/c.h"\n', "top/c.h": ""},
     1, ["src/main.cpp: a file directly in src/ belongs to no layer; put it in a folder"]),
    ("a library built apart includes itself and the two bottom layers only",
     {"lib/r.cpp": '#include "low/a.h"\n#include "mid/b.h"\n#include "top/c.h"\n', "low/a.h": "", "mid/b.h": "",
      "top/c.h": ""},
     1, ["src/lib/r.cpp:3: lib includes top/c.h, but lib is built apart and includes only its own files and the "
         "bottom 2 layers"]),
    ("only the folder a library sits in includes it",
     {"top/c.cpp": '#include "mid/plugin/api.h"\n', "mid/plugin/api.h": ""},
     1, ["src/top/c.cpp:1: top includes mid/plugin/api.h, but mid/plugin is built apart; only mid includes it"]),
]


def write_tree(root, files, table=TABLE):
    for rel, text in files.items():
        path = os.path.join(root, "src", rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
    if table is not None:
        os.makedirs(os.path.join(root, "docs"), exist_ok=True)
        with open(os.path.join(root, "docs", "architecture.md"), "w") as f:
            f.write(table)


def run(root):
    p = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True, timeout=60)
    return p.returncode, p.stdout + p.stderr


class CheckLayers(unittest.TestCase):
    def test_cases(self):
        for name, files, code, expected in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                write_tree(root, files)
                got_code, out = run(root)
                self.assertEqual(got_code, code, out)
                lines = out.splitlines()
                for e in expected:
                    self.assertTrue(any(line.startswith(e) for line in lines), f"{e!r} not in:\n{out}")
                if code == 0:
                    self.assertEqual(out, "")

    def test_without_a_table_the_check_cannot_run(self):
        for name, table in [("no file", None), ("no rows", "# Architecture\n\nNo table here.\n"),
                            ("a folder twice", TABLE + "| 4 | `low` | again |\n")]:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                write_tree(root, {"low/a.h": ""}, table)
                code, out = run(root)
                self.assertEqual(code, 2, out)
                self.assertIn("check-layers:", out)


if __name__ == "__main__":
    unittest.main()
