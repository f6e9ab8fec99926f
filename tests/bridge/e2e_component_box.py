"""The real window, answered by the test Windows component registered in the
Wine prefix, whose OpenDevice shows a message box and waits: the call notice
along the log's bottom edge names the box and its text while the call waits,
Esc abandons the call, the error box and the notice say what the component
showed, and no helper is left; nor is one when the window is ended by
SIGTERM or SIGKILL while the box is on screen. With SETTLEMENT_E2E_SCREENSHOT a screenshot of
the window and the component's box is left there for a person to look at."""
import os
import re
import shutil
import signal
import subprocess
import tempfile

from atspi import WINDOW_TITLE, Console, check, children, find_all, label_text, main, wait_for

BOX = "组件打开了窗口“读卡器”：“请插入社保卡”"


def helpers(marker):
    """The helpers that run with marker in their environment (this test's script)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as cmdline:
                if b"settlement-bridge-helper" not in cmdline.read():
                    continue
            with open("/proc/%s/environ" % entry, "rb") as environ:
                if marker.encode() in environ.read():
                    found.append(int(entry))
        except OSError:
            pass
    return found


def notice(console):
    for label in find_all(console.window, "label"):
        text = label_text(label)
        if text.startswith("正在调用") or text.startswith("已中止调用"):
            return text
    return ""


def test(program):
    home = tempfile.mkdtemp(prefix="e2e-home-")
    try:
        script = os.path.join(home, "script.txt")
        with open(script, "w", encoding="utf-8") as out:
            out.write("1\tbox\t读卡器|请插入社保卡\n")
        env = {"HOME": home, "WINEPREFIX": os.environ["WINEPREFIX"],
               "SETTLEMENT_TEST_SCRIPT": "Z:" + script.replace("/", "\\")}
        console = Console(program, env=env)
        try:
            console.press(console.button("初始化/关闭设备"))
            # The notice counts the seconds: the text checked is the one read
            # when it first named the box, not a later one.
            shown = wait_for("the notice to name the component's box",
                             lambda: (lambda text: text if text.endswith("；按 Esc 中止；" + BOX) else None)(notice(console)),
                             timeout=60)
            check(re.fullmatch(r"正在调用 OpenDevice，已等待 [\d.]+ s；按 Esc 中止；%s" % re.escape(BOX), shown),
                  "the notice says %r" % shown)
            running = helpers(env["SETTLEMENT_TEST_SCRIPT"])
            check(running, "no helper runs")
            shot = os.environ.get("SETTLEMENT_E2E_SCREENSHOT")
            if shot:
                subprocess.run(["import", "-window", "root", shot], check=True)

            wid = subprocess.run(["xdotool", "search", "--name", "^%s$" % WINDOW_TITLE],
                                 capture_output=True, text=True).stdout.split()
            check(wid, "no X window titled %r" % WINDOW_TITLE)

            def abandoned():
                if any(c is not None and c.getRoleName() in ("alert", "dialog") for c in children(console.app)):
                    return True
                # The console's window, not the component's box, takes the Esc.
                subprocess.run(["xdotool", "windowactivate", "--sync", wid[0], "key", "Escape"], check=True)
                return False

            wait_for("Esc to abandon the call", abandoned, timeout=10, interval=0.5)
            title, text, _ = console.read_and_close_box()
            check(title == "发生错误", "the abandoned run ended with box %r" % title)
            check(re.fullmatch(r"调用 OpenDevice 等待 [\d.]+ s 后被中止：Windows 组件 .* 的桥接进程已被终止，"
                               r"OpenDevice 没有返回；%s" % re.escape(BOX), text), "the error box says %r" % text)
            check(notice(console).endswith("组件的进程已结束；当时" + BOX), "the notice says %r" % notice(console))
            wait_for("the helper to end", lambda: not [pid for pid in running if pid in helpers(env["SETTLEMENT_TEST_SCRIPT"])],
                     timeout=10)
        finally:
            console.close()

        # The window killed while the component's box is on screen: its helper goes too.
        for signal_number in (signal.SIGTERM, signal.SIGKILL):
            console = Console(program, env=env)
            try:
                console.press(console.button("初始化/关闭设备"))
                wait_for("the notice to name the component's box", lambda: BOX in notice(console), timeout=60)
                running = helpers(env["SETTLEMENT_TEST_SCRIPT"])
                check(running, "no helper runs")
                os.kill(console.process.pid, signal_number)
                console.process.wait(20)
                wait_for("the helper to end with the window (%s)" % signal.Signals(signal_number).name,
                         lambda: not [pid for pid in running if pid in helpers(env["SETTLEMENT_TEST_SCRIPT"])], timeout=10)
            finally:
                console.close()
    finally:
        shutil.rmtree(home, ignore_errors=True)


main(test)
