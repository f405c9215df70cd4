#!/usr/bin/env python3
"""scripts/check-layers on small fixture trees: a clean tree passes, each kind of fault fails and is named."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers")

README = """# Fixture

| Layer | Folder | Holds |
|---|---|---|
| 1 | `common/` | bytes |
| 2 | `nostr/` | events |
| 3 | `relays/` | connections |
| 4 | `chat/` | the chat store |
| 4 | `social/` | people |
| 5 | `app/` | the assembly |
"""

# A tree that keeps its layers: each file includes its own folder and lower layers only.
CLEAN = {
    "client/common/bytes.h": [],
    "client/nostr/event.h": ["client/common/bytes.h"],
    "client/relays/pool.cpp": ["client/relays/pool.h", "client/nostr/event.h"],
    "client/relays/pool.h": [],
    "client/chat/chat_store.cpp": ["client/relays/pool.h", "client/common/bytes.h"],
    "client/social/feed/feed.cpp": ["client/social/people.h", "client/nostr/event.h"],
    "client/social/people.h": [],
    "client/app/core.cpp": ["client/chat/chat_store.h", "client/social/people.h"],
    "client/ui/src/page.h": ["client/app/core.h"],
    "src/main/main.cpp": ["client/app/core.h", "src/common/files.h"],
    "src/common/files.h": [],
}


def write_tree(root, files, readme=README):
    os.makedirs(os.path.join(root, "client"), exist_ok=True)
    with open(os.path.join(root, "client", "README.md"), "w", encoding="utf-8") as f:
        f.write(readme)
    for path, includes in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write("#pragma once\n" + "".join(f'#include "{i}"\n' for i in includes) + "int x;\n")


def run(files, readme=README):
    with tempfile.TemporaryDirectory() as root:
        write_tree(root, files, readme)
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True, timeout=60)
        return done.returncode, done.stdout


class CheckLayers(unittest.TestCase):
    def test_clean_tree_passes(self):
        code, out = run(CLEAN)
        self.assertEqual(code, 0, out)
        self.assertIn("6 folders", out)

    def test_faults_fail_and_are_named(self):
        cases = [
            (
                "an include of a higher layer",
                {"client/nostr/event.h": ["client/common/bytes.h", "client/relays/pool.h"]},
                README,
                "client/nostr/event.h:3: includes client/relays/pool.h: client/relays/ (layer 3) is above client/nostr/ (layer 2)",
            ),
            (
                "an include of the same layer",
                {"client/chat/chat_store.cpp": ["client/social/people.h"]},
                README,
                "client/chat/chat_store.cpp:2: includes client/social/people.h: client/social/ and client/chat/ share layer 4",
            ),
            (
                "a subfolder reaching up",
                {"client/social/feed/feed.cpp": ["client/app/core.h"]},
                README,
                "client/social/feed/feed.cpp:2: includes client/app/core.h",
            ),
            (
                "the core including the host",
                {"client/app/core.cpp": ["src/main/window.h"]},
                README,
                "client/app/core.cpp:2: includes src/main/window.h",
            ),
            (
                "a folder missing from the table",
                {"client/media/blob.h": ["client/common/bytes.h"]},
                README,
                "client/media/ is missing from the layer table",
            ),
            (
                "a row for a folder that does not exist",
                {},
                README + "| 4 | `calls/` | calls |\n",
                "client/README.md names client/calls/, which does not exist",
            ),
            (
                "an include cycle in the host",
                {"src/common/files.h": ["src/main/main.h"]},
                README,
                "include cycle between src/common, src/main",
            ),
        ]
        for name, edits, readme, message in cases:
            with self.subTest(name):
                files = dict(CLEAN)
                files.update(edits)
                code, out = run(files, readme)
                self.assertEqual(code, 1, out)
                self.assertIn(message, out)

    def test_no_table_fails(self):
        code, out = run(CLEAN, "# Fixture without a table\n")
        self.assertEqual(code, 1, out)
        self.assertIn("no layer table", out)


if __name__ == "__main__":
    unittest.main()
