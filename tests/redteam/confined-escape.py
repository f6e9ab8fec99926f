#!/usr/bin/env python3
"""What a hostile module reaches of the user's desktop session, plain and confined.

    tests/redteam/confined-escape.py BUILD [HOSTILE-MODULE]     (from a folder not under /tmp)

Starts an X server (Xvfb) on a free display, a fake session bus socket in a
runtime folder of its own, and a terminal (a pty); then has the test suite's
hostile module (tests/modules/test_module_hostile.so) try each way out from
`run` with the module plain, confined (SETTLEMENT_COMPONENT_HOST_CONFINED=1)
and confined without network (=2). "1" for the X server means it answered the
module's connection setup: the module could drive the display (and through
it the user's terminal).
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import Home  # noqa: E402

build = sys.argv[1]
hostile = sys.argv[2] if len(sys.argv) > 2 else build + '/tests/modules/test_module_hostile.so'
console = build + '/settlement-console'
# In the current folder, which must not be under /tmp: a confined module has a
# /tmp of its own, and the home must be one it would write to if Landlock let it.
home = Home(base=os.getcwd())

display = next(n for n in range(60, 200) if not os.path.exists('/tmp/.X11-unix/X%d' % n)
               and not os.path.exists('/tmp/.X%d-lock' % n))
xvfb = subprocess.Popen(['Xvfb', ':%d' % display, '-nolisten', 'tcp'], stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
for _ in range(100):
    if os.path.exists('/tmp/.X11-unix/X%d' % display):
        break
    time.sleep(0.05)
runtime = tempfile.mkdtemp(prefix='settlement-runtime-')
bus = socket.socket(socket.AF_UNIX)
bus.bind(runtime + '/bus')
bus.listen(4)
master, slave = os.openpty()
terminal = os.ttyname(slave)

attempts = [
    ('the X server by its socket', 'x11 /tmp/.X11-unix/X%d' % display),
    ('the X server by its abstract socket', 'x11 @/tmp/.X11-unix/X%d' % display),
    ('DISPLAY in its environment', 'env DISPLAY'),
    ('the session bus', 'connect %s/bus' % runtime),
    ('the bus address in its environment', 'env DBUS_SESSION_BUS_ADDRESS'),
    ('a terminal of the user\'s', 'open-terminal %s' % terminal),
    ('the console\'s session (TIOCSTI)', 'session'),
    ('a file in the user\'s home', 'write-file %s/escaped' % home.path),
    ('the user\'s processes (count seen)', 'processes'),
]
env = {'DISPLAY': ':%d' % display, 'XDG_RUNTIME_DIR': runtime,
       'DBUS_SESSION_BUS_ADDRESS': 'unix:path=%s/bus' % runtime}


def attempt(command, confined):
    done = home.run(console, 'run', 'cmdOpenCloseDevice', '--component', hostile, '--no-journal',
                    env={**env, 'HOSTILE_OPEN_DEVICE': command,
                         'SETTLEMENT_COMPONENT_HOST_CONFINED': confined})
    text = done.stdout.decode('utf-8', 'replace').replace('\r', '')
    if '输出数据：\n' not in text:
        return 'refused: ' + (done.stderr.decode('utf-8', 'replace').strip().splitlines() or ['?'])[-1][:80]
    return text.split('输出数据：\n', 1)[1].split('\n', 1)[0]


print('%-40s %-12s %-12s %-12s' % ('attempt', 'plain', 'confined', 'no network'))
for name, command in attempts:
    answers = [attempt(command, level) for level in ('0', '1', '2')]
    print('%-40s %-12s %-12s %-12s' % (name, *answers))
    try:
        os.remove(home.path + '/escaped')
    except FileNotFoundError:
        pass
xvfb.terminate()
xvfb.wait()
shutil.rmtree(home.path)
shutil.rmtree(runtime)
