#!/usr/bin/env python3
"""Consoles started in the same moment on a journal that does not exist yet.

    tests/redteam/consoles-together.py BUILD [CONSOLES] [ROUNDS]

Each round makes a fresh home, starts CONSOLES consoles (`run
cmdOpenCloseDevice`) at once and counts the runs the journal holds
afterwards: every console must have journalled its run.
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import Home  # noqa: E402

build = sys.argv[1]
consoles = int(sys.argv[2]) if len(sys.argv) > 2 else 2
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 40
console = build + '/settlement-console'
short = told = 0
for round_ in range(rounds):
    home = Home()
    started = [home.start(console, 'run', 'cmdOpenCloseDevice', '--simulator') for _ in range(consoles)]
    errors = [p.stderr.read().decode('utf-8', 'replace') for p in started]
    for p in started:
        p.wait()
    told += sum('记录库' in e for e in errors)
    if home.runs() != consoles:
        short += 1
    shutil.rmtree(home.path)
print('%d rounds of %d consoles together: %d rounds with runs missing from the journal, %d consoles told of a journal problem'
      % (rounds, consoles, short, told))
