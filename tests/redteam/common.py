"""What the red-team scripts share: a home of their own for the console, the
console's journal, and running the console with no display."""
import os
import sqlite3
import subprocess
import tempfile


class Home:
    """A HOME, XDG folders and a Wine prefix of the script's own, never the user's."""

    def __init__(self, base=None):
        self.path = tempfile.mkdtemp(prefix='settlement-redteam-', dir=base)
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ('DISPLAY', 'WAYLAND_DISPLAY', 'QT_QPA_PLATFORM', 'XDG_SESSION_TYPE')}
        self.env.update(HOME=self.path, XDG_DATA_HOME=self.path + '/.local/share',
                        XDG_CONFIG_HOME=self.path + '/.config', WINEPREFIX=self.path + '/.wine')
        self.journal = self.path + '/.local/share/settlement-console/journal.sqlite3'

    def run(self, console, *arguments, env=None, timeout=120):
        return subprocess.run([console, *arguments], env={**self.env, **(env or {})},
                              capture_output=True, timeout=timeout)

    def start(self, console, *arguments, env=None, stdout=None):
        return subprocess.Popen([console, *arguments], env={**self.env, **(env or {})},
                                stdout=stdout or subprocess.DEVNULL, stderr=subprocess.PIPE)

    def integrity(self):
        """SQLite's own word on the journal, with its log."""
        db = sqlite3.connect('file:%s?mode=ro' % self.journal, uri=True)
        try:
            return db.execute('PRAGMA integrity_check').fetchone()[0]
        finally:
            db.close()

    def runs(self):
        db = sqlite3.connect('file:%s?mode=ro' % self.journal, uri=True)
        try:
            return db.execute('SELECT count(*) FROM runs').fetchone()[0]
        finally:
            db.close()
