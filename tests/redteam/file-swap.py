#!/usr/bin/env python3
"""A scenario's `file:` input swapped for a link and back while consoles read it.

    tests/redteam/file-swap.py BUILD [RUNS]

The folder of the scenario file is the attacker's: a process swaps its input
file for a symbolic link to a file of the user's (a secret) and back, as fast
as it can (renameat2 with RENAME_EXCHANGE, x86-64), while `run` loads and runs the scenario RUNS times. Counted: runs
whose log (what is sent to the component and printed) holds the secret.
"""
import os
import sys
import subprocess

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

# The swapper: a process of its own exchanging the file and a link to the
# secret under the input's name, one renameat2(RENAME_EXCHANGE) at a time.
os.symlink(secret, shared + '/in.link')
swapper = subprocess.Popen([sys.executable, '-c', """
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
a, b = os.fsencode(sys.argv[1]), os.fsencode(sys.argv[2])
while True:
    libc.syscall(316, -100, a, -100, b, 2)  # renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE)
""", shared + '/in.xml', shared + '/in.link'])
leaked = refused = ran = 0
for _ in range(runs):
    done = home.run(console, 'run', shared + '/s.yaml', '--simulator', '--no-journal')
    if b'the user' in done.stdout or b'the user' in done.stderr:
        leaked += 1
    elif done.returncode == 2:
        refused += 1
    else:
        ran += 1
swapper.kill()
swapper.wait()
print('%d runs against the swap: %d sent and logged the user\'s file, %d refused the input, %d ran with the folder\'s own file'
      % (runs, leaked, refused, ran))
