#!/usr/bin/env python3
"""The journal on a disk that fills up, then has room again.

    tests/redteam/full-disk.py BUILD [ROUNDS]

Needs root (it mounts a small tmpfs, in a mount namespace of its own, over the
journal's folder); says so and does nothing otherwise. Each round: a filler
file leaves the journal about 1 MiB; a console runs the fee breakdown 2,000
times and meets the full disk; a second console starts while the disk is
still full; the filler goes and a third console runs. Counted: consoles whose
printed log is incomplete or whose exit status is not 0, journals SQLite finds
damaged, consoles that refuse the journal afterwards (as truncated or
damaged), and whether the third console journals its runs.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from common import Home  # noqa: E402

if os.geteuid() != 0:
    print('full-disk.py needs root to mount a small tmpfs; nothing done')
    sys.exit(0)
if os.environ.get('SETTLEMENT_REDTEAM_NAMESPACE') != '1':
    env = dict(os.environ, SETTLEMENT_REDTEAM_NAMESPACE='1')
    sys.exit(subprocess.call(['unshare', '--mount', '--propagation', 'private', sys.executable, *sys.argv], env=env))

build = sys.argv[1]
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
console = build + '/settlement-console'
incomplete = damaged = refused = unjournalled = told = 0
for round_ in range(rounds):
    home = Home()
    share = home.path + '/.local/share'
    os.makedirs(share)
    subprocess.check_call(['mount', '-t', 'tmpfs', '-o', 'size=6m', 'tmpfs', share])
    filler = share + '/filler'
    stat = os.statvfs(share)
    with open(filler, 'wb') as f:
        f.write(b'\0' * (stat.f_bavail * stat.f_frsize - 1024 * 1024))
    full = home.run(console, 'run', 'cmdDivide', '--repeat', '2000', '--simulator')
    err = full.stderr.decode('utf-8', 'replace')
    if full.returncode != 0 or full.stdout.count('费用分解接口测试'.encode()) != 2000:
        incomplete += 1
    told += err.count('无法写入')
    if home.integrity() != 'ok':
        damaged += 1
    while_full = home.run(console, 'run', 'cmdOpenCloseDevice', '--simulator')
    if '不完整' in while_full.stderr.decode('utf-8', 'replace') or while_full.returncode != 0:
        refused += 1
    os.remove(filler)
    before = home.runs()
    after = home.run(console, 'run', 'cmdTrade', '--repeat', '20', '--simulator')
    said = after.stderr.decode('utf-8', 'replace')
    if '记录库' in said:
        refused += 1
        print('round %d, room again: %s' % (round_, said.strip().splitlines()[0]))
    if home.runs() < before + 20:
        unjournalled += 1
    if home.integrity() != 'ok':
        damaged += 1
    subprocess.call(['umount', share])
print('%d full disks: %d consoles with an incomplete log or a failed status, %d "无法写入" told (of %d consoles that met it), '
      '%d journals damaged, %d consoles that refused the journal afterwards, %d rounds whose runs after the disk had room '
      'again were not journalled' % (rounds, incomplete, told, rounds, damaged, refused, unjournalled))
