#!/usr/bin/env python3
"""kill -9 of a console in the middle of its journal's writes, again and again.

    tests/redteam/kill-journal.py BUILD [KILLS] [--big [MODULE]]

Each round starts `run cmdDivide --repeat 100000` on the same journal, kills it
(kill -9) after a random moment, then checks that the journal is whole
(SQLite's integrity_check, with its log), that the next console uses it
without a word, and that every call block the killed console printed is in
the journal (the session's log rebuilt from it begins with what was printed,
up to the last whole call block). --big answers 1 Mi characters per fee
breakdown (the benchmark's module), so that the log is copied back every few
runs and many kills land in a copy.
"""
import os
import random
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import Home  # noqa: E402

build = sys.argv[1]
kills = int(sys.argv[2]) if len(sys.argv) > 2 and sys.argv[2].isdigit() else 200
big = '--big' in sys.argv
console = build + '/settlement-console'
home = Home()
module = build + '/bench/bench-big-answer.so'
if big and sys.argv.index('--big') + 1 < len(sys.argv):
    module = sys.argv[sys.argv.index('--big') + 1]
extra = ['--component', module] if big else ['--simulator']
random.seed(24)

broken = refused = lost = 0
for round_ in range(kills):
    out_path = home.path + '/printed.log'
    with open(out_path, 'wb') as out:
        p = home.start(console, 'run', 'cmdDivide', '--repeat', '100000', *extra, stdout=out)
        time.sleep(random.uniform(0.05, 0.9))
        p.send_signal(signal.SIGKILL)
        p.wait()
        err = p.stderr.read().decode('utf-8', 'replace')
    if '记录库' in err:
        refused += 1
        print('round %d: the console said: %s' % (round_, err.strip().splitlines()[0]))
    verdict = home.integrity()
    if verdict != 'ok':
        broken += 1
        print('round %d: integrity_check: %s' % (round_, verdict))
    with open(out_path, 'rb') as f:
        printed = f.read()
    end = printed.rfind(b'\r\n\r\n\r\n')
    printed = printed[:end + 6] if end >= 0 else b''
    exported = home.run(console, 'journal', 'export', '--format', 'log')
    if exported.returncode != 0 or not exported.stdout.startswith(printed):
        lost += 1
        print('round %d: what was printed (%d bytes) is not all in the journal (%d bytes): %s'
              % (round_, len(printed), len(exported.stdout), exported.stderr.decode('utf-8', 'replace').strip()))
print('%d kills%s: %d journals damaged, %d consoles told of a journal problem, %d with printed calls missing; %d runs journalled'
      % (kills, ' (1 Mi answers)' if big else '', broken, refused, lost, home.runs()))
