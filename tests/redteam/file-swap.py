#!/usr/bin/env python3
"""A scenario's `file:` input swapped for a link and back while consoles read it.

    tests/redteam/file-swap.py BUILD [RUNS]

The folder of the scenario file is the attacker's: a thread swaps its input
file for a symbolic link to a file of the user's (a secret) and back, as fast
as it can, while `run` loads and runs the scenario RUNS times. Counted: runs
whose log (what is sent to the component and printed) holds the secret.
"""
import os
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import Home  # noqa: E402

build = sys.argv[1]
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 300
console = build + '/settlement-console'
home = Home()
secret = home.path + '/secret.xml'
with open(secret, 'w') as f:
    f.write('<secret>the user\'s own</secret>')
os.chmod(secret, 0o600)
shared = home.path + '/shared'
os.mkdir(shared)
with open(shared + '/in.xml', 'w') as f:
    f.write('<mine/>')
with open(shared + '/s.yaml', 'w') as f:
    f.write('version: 1\nscenarios:\n  - name: s\n    steps:\n      - operation: MedicareQuery\n'
            '        inputs: [{ file: in.xml }]\n')

stop = False


def swap():
    link = True
    while not stop:
        nxt = shared + '/in.next'
        try:
            os.unlink(nxt)
        except FileNotFoundError:
            pass
        if link:
            os.symlink(secret, nxt)
        else:
            with open(nxt, 'w') as f:
                f.write('<mine/>')
        os.rename(nxt, shared + '/in.xml')
        link = not link


swapper = threading.Thread(target=swap)
swapper.start()
leaked = refused = ran = 0
for _ in range(runs):
    done = home.run(console, 'run', shared + '/s.yaml', '--simulator', '--no-journal')
    if b'the user' in done.stdout or b'the user' in done.stderr:
        leaked += 1
    elif done.returncode == 2:
        refused += 1
    else:
        ran += 1
stop = True
swapper.join()
print('%d runs against the swap: %d sent and logged the user\'s file, %d refused the input, %d ran with the folder\'s own file'
      % (runs, leaked, refused, ran))
