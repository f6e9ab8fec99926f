"""A module whose OpenDevice waits 10 s: while it waits the window answers
(the accessibility tree, the log's text and selection) and the buttons are
disabled; Esc after 2 s abandons the call, ends the host and fails the run
with a box saying what was abandoned; the next click runs on a fresh host.
Then closing the window in the middle of a call ends the host and the
console exits cleanly."""
import os
import re
import shutil
import subprocess
import tempfile

import pyatspi

from atspi import WINDOW_TITLE, Console, Failure, check, children, main, wait_for

APP_TITLE = os.environ.get("SETTLEMENT_APP_TITLE", "门诊实时结算接口测试台")
CLASS_FILE = "6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830.so"


def slow_module():
    path = os.path.join(os.environ["SETTLEMENT_BUILD_DIR"], "tests", "e2e", "slow-settlement.so")
    check(os.path.exists(path), "the slow test module is not built: " + path)
    return path


def home_with_slow_module():
    """A home of its own whose registered component is the slow test module;
    the home and the flag file that makes its calls wait."""
    home = tempfile.mkdtemp(prefix="e2e-home-")
    components = os.path.join(home, ".local", "lib", "settlement-console", "components")
    os.makedirs(components, mode=0o755)
    os.symlink(slow_module(), os.path.join(components, CLASS_FILE))
    return home, os.path.join(home, "slow")


def children_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid and fields[0] != "Z":
            found.append(int(entry))
    return found


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def sensitive(node):
    return node.getState().contains(pyatspi.STATE_SENSITIVE)


def window_id():
    out = subprocess.run(["xdotool", "search", "--name", "^%s$" % WINDOW_TITLE],
                         capture_output=True, text=True).stdout.split()
    check(out, "no X window titled %r" % WINDOW_TITLE)
    return out[0]


def wait_for_host(console):
    return wait_for("the component host to start", lambda: children_of(console.process.pid), timeout=20)[0]


def test(program):
    home, flag = home_with_slow_module()
    try:
        env = {"HOME": home, "SETTLEMENT_TEST_SLOW_FLAG": flag}

        console = Console(program, env=env)
        try:
            open(flag, "w").close()
            device = console.button("初始化/关闭设备")
            console.press(device)
            host = wait_for_host(console)

            # The window answers while the call waits.
            wait_for("the call's input line", lambda: console.log_lines()[-1] == "输入参数：无")
            check(not sensitive(device) and not sensitive(console.button("清除日志信息")),
                  "the buttons stay enabled during a run")
            text = console.pane.queryText()
            text.setSelection(0, 0, 25)
            check(text.getSelection(0)[:2] == (0, 25), "the log took no selection during the call")

            # Esc does nothing until the call has waited 2 s; press it until the box comes.
            before = console.log_lines()
            wid = window_id()

            def abandoned():
                # Looks for the box before each press: Esc would close it.
                if any(c is not None and c.getRoleName() in ("alert", "dialog") for c in children(console.app)):
                    return True
                subprocess.run(["xdotool", "windowactivate", "--sync", wid, "key", "Escape"], check=True)
                return False

            wait_for("Esc to abandon the call", abandoned, timeout=8, interval=0.5)
            title, text, _ = console.read_and_close_box()
            check(title == "发生错误", "the abandoned run ended with box %r" % title)
            check(re.fullmatch(r"调用 OpenDevice 等待 [\d.]+ (ms|s) 后被中止：.*", text), "error box says %r" % text)
            check(not alive(host), "the host of the abandoned call still runs")
            check(console.log_lines() == before, "the log changed when the call was abandoned")
            # The buttons come back once the instance is released, after the box.
            wait_for("the buttons to come back after the run", lambda: sensitive(device), timeout=10)

            os.unlink(flag)
            console.press(device)
            title, text, _ = console.read_and_close_box()
            check((title, text) == (APP_TITLE, "操作成功"), "the next run ended with %r: %r" % (title, text))
            check(console.log_lines()[-2:] == ["", ""], "the next run ends the log with %r" % console.log_lines()[-2:])
        finally:
            console.close()

        # Closing the window in the middle of a call.
        console = Console(program, env=env)
        try:
            open(flag, "w").close()
            console.press(console.button("初始化/关闭设备"))
            host = wait_for_host(console)
            subprocess.run(["wmctrl", "-c", WINDOW_TITLE], check=True)
            try:
                status = console.process.wait(8)
            except subprocess.TimeoutExpired:
                raise Failure("the console did not exit when its window was closed during a call")
            check(status == 0, "the console exited with status %s" % status)
            check(not alive(host), "the host process %d outlived the console" % host)
        finally:
            console.close()
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main(test)
