# SPDX-License-Identifier: MIT
"""The source tree the tests read: its root, and the files git tracks there (every file but
the build folders' outside a git checkout, as in an unpacked source archive)."""
import os
import subprocess
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
OUTSIDE = ("build", "dist", "scratch", ".git")


def files():
    """Paths relative to ROOT, sorted."""
    try:
        listed = subprocess.run(
            ["git", "-c", "safe.directory=*", "-C", str(ROOT), "ls-files", "-z", "--cached",
             "--others", "--exclude-standard"], capture_output=True)
    except FileNotFoundError:
        listed = None
    if listed is not None and listed.returncode == 0:
        names = [n for n in listed.stdout.decode().split("\0") if n]
        return sorted(n for n in names if (ROOT / n).exists())
    found = []
    for folder, dirs, names in os.walk(ROOT):
        dirs[:] = [d for d in dirs if not (folder == str(ROOT) and d.startswith(OUTSIDE))]
        found += [os.path.relpath(os.path.join(folder, n), ROOT) for n in names]
    return sorted(found)
