"""Shared helpers: the driver the package is compared with, and the published vectors."""

import json
import os
import pathlib
import subprocess

import pytest

import qprwunls

REPO = pathlib.Path(__file__).resolve().parents[2]
VECTORS = REPO / "tests" / "vectors"


def driver():
    """The build's driver: QPR_DRIVER, else the qpr beside the module library the host loaded."""
    path = os.environ.get("QPR_DRIVER") or str(pathlib.Path(qprwunls.module_path()).parent / "qpr")
    if not os.path.exists(path):
        pytest.skip("no driver at " + path)
    return path


def qpr_json(*words, refused_ok=False):
    """One `qpr --json ...` command's object; with refused_ok, None for a command the driver
    refuses (exit status 2)."""
    out = subprocess.run([driver(), "--json", *map(str, words)], capture_output=True, text=True)
    if refused_ok and out.returncode == 2:
        return None
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout)


def vector_rows(file, name):
    """The rows of a vector file whose first word is `name`, as lists of the other words."""
    rows = []
    for line in (VECTORS / file).read_text().splitlines():
        words = line.split()
        if words and words[0] == name:
            rows.append(words[1:])
    return rows
