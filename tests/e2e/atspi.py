"""Drives the real console through the accessibility bus, the way assistive
technology sees it: find the window, read the log pane, press buttons, read
and close the message boxes.

Run under an X server with a session bus and
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 (see run-e2e.sh)."""

import os
import subprocess
import sys
import tempfile
import time

import pyatspi

LOG_PANE = "日志信息"
WINDOW_TITLE = "门诊实时结算HIS调用接口示例"


class Failure(Exception):
    pass


def wait_for(what, probe, timeout=20.0, interval=0.05):
    deadline = time.monotonic() + timeout
    while True:
        try:
            found = probe()
        except Exception:  # the tree changes under us while a box opens or closes
            found = None
        if found:
            return found
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for " + what)
        time.sleep(interval)


def children(node):
    return [node.getChildAtIndex(i) for i in range(node.childCount)]


def find(node, role=None, name=None, depth=0):
    """The first descendant (or node itself) of that role and name."""
    if node is None or depth > 12:
        return None
    try:
        if (role is None or node.getRoleName() == role) and (name is None or node.name == name):
            return node
        kids = children(node)
    except Exception:
        return None
    for child in kids:
        hit = find(child, role, name, depth + 1)
        if hit is not None:
            return hit
    return None


def find_all(node, role, depth=0):
    out = []
    if node is None or depth > 12:
        return out
    if node.getRoleName() == role:
        out.append(node)
    for child in children(node):
        out.extend(find_all(child, role, depth + 1))
    return out


def label_text(label):
    if label.name:
        return label.name
    try:
        return label.queryText().getText(0, -1)
    except NotImplementedError:  # the box's icon label, which has no text
        return ""


class PrivateHome:
    """A home of the console's own: HOME, the XDG folders and the Wine prefix
    in a temporary folder, so that the console never reads or writes the
    user's journal, settings, components or Wine prefix. environment() gives
    os.environ with these set; the folder goes with the object."""

    def __init__(self):
        self.folder = tempfile.TemporaryDirectory(prefix="settlement-e2e-home-")
        self.home = os.path.join(self.folder.name, "home")
        self.runtime = os.path.join(self.folder.name, "runtime")
        os.makedirs(self.home)
        os.makedirs(self.runtime, mode=0o700)

    def environment(self, **extra):
        env = dict(os.environ)
        env.update({
            "HOME": self.home,
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_STATE_HOME": os.path.join(self.home, ".local", "state"),
            "XDG_RUNTIME_DIR": self.runtime,
            "WINEPREFIX": os.path.join(self.home, ".wine"),
        })
        env.update(extra)
        return env

    def journal(self):
        return os.path.join(self.home, ".local", "share", "settlement-console", "journal.sqlite3")


class Console:
    def __init__(self, program, env=None, app_name="settlement-console"):
        # Whatever env names (a HOME with a module registered, the bridge's
        # Wine prefix) replaces the private home's own.
        self.private_home = PrivateHome()
        full_env = self.private_home.environment(QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        full_env.pop("QT_QPA_PLATFORM", None)
        if env:
            full_env.update(env)
        self.process = subprocess.Popen([program], env=full_env)
        self.app_name = app_name
        desktop = pyatspi.Registry.getDesktop(0)

        def app():
            if self.process.poll() is not None:
                raise Failure("the console exited with status %s" % self.process.returncode)
            for candidate in children(desktop):
                if candidate is not None and candidate.name == app_name:
                    return candidate
            return None

        self.app = wait_for("the console on the accessibility bus", app)
        self.window = wait_for("the window", lambda: find(self.app, None, WINDOW_TITLE))
        self.pane = wait_for("the log pane", lambda: find(self.window, "text", LOG_PANE))

    def log_text(self):
        text = self.pane.queryText()
        return text.getText(0, text.characterCount)

    def log_lines(self):
        """The shown lines of the log; the pane shows every break as one."""
        lines = self.log_text().split("\n")
        if lines and lines[-1] == "":
            lines.pop()
        return lines

    def button(self, caption):
        found = find(self.window, "push button", caption)
        if found is None:
            raise Failure("no button " + caption)
        return found

    def press(self, node):
        action = node.queryAction()
        for i in range(action.nActions):
            if action.getName(i) in ("Press", "press", "click"):
                action.doAction(i)
                return
        action.doAction(0)

    def wait_for_box(self, timeout=60.0):
        def box():
            for child in children(self.app):
                if child is not None and child.getRoleName() in ("alert", "dialog"):
                    return child
            return None

        return wait_for("a message box", box, timeout)

    def read_and_close_box(self, timeout=60.0):
        """(title, text, button captions) of the next box; presses its one button."""
        box = self.wait_for_box(timeout)
        title = box.name
        labels = [label_text(l) for l in find_all(box, "label")]
        buttons = find_all(box, "push button")
        captions = [b.name for b in buttons]
        if len(buttons) != 1:
            raise Failure("box %r has buttons %r" % (title, captions))
        self.press(buttons[0])
        wait_for("the box to close", lambda: not any(
            c is not None and c.getRoleName() in ("alert", "dialog") for c in children(self.app)))
        text = "\n".join(l for l in labels if l)
        return title, text, captions

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def check(condition, message):
    if not condition:
        raise Failure(message)


def main(test):
    """Runs test(program) with the program from argv; exit status tells the result."""
    program = sys.argv[1]
    try:
        test(program)
    except Failure as failure:
        print("FAIL:", failure, file=sys.stderr)
        sys.exit(1)
    print("PASS")
