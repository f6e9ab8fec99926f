"""Under a Wayland compositor (weston, headless) the console starts, writes
its banner, runs a scenario and shows its box. The run's screenshot is left
in the test's folder when SETTLEMENT_SCREENSHOT_DIR names one."""
import os
import shutil
import subprocess
import tempfile

from atspi import Console, Failure, check, main, wait_for

APP_TITLE = os.environ.get("SETTLEMENT_APP_TITLE", "门诊实时结算接口测试台")


def test(program):
    runtime = tempfile.mkdtemp(prefix="e2e-wayland-")
    os.chmod(runtime, 0o700)
    env = dict(os.environ, XDG_RUNTIME_DIR=runtime, WAYLAND_DISPLAY="wayland-e2e")
    env.pop("DISPLAY", None)
    shots = os.environ.get("SETTLEMENT_SCREENSHOT_DIR")
    compositor = subprocess.Popen(
        ["weston", "--backend=headless-backend.so", "--use-pixman", "--width=1280", "--height=1024",
         "--socket=wayland-e2e", "--shell=desktop-shell.so"] + (["--debug"] if shots else []),
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for("weston's socket", lambda: os.path.exists(os.path.join(runtime, "wayland-e2e")))
        console = Console(program, env={"XDG_RUNTIME_DIR": runtime, "WAYLAND_DISPLAY": "wayland-e2e",
                                        "QT_QPA_PLATFORM": "wayland", "DISPLAY": ""})
        try:
            lines = console.log_lines()
            check(len(lines) == 3 and lines[1] == "岚澄市医疗保险门诊实时结算HIS接口调用示例",
                  "the banner under Wayland: %r" % lines)
            console.press(console.button("初始化/关闭设备"))
            box = console.wait_for_box()
            if shots:
                subprocess.run(["weston-screenshooter"], env=env, cwd=shots, check=False)
            title, text, _ = console.read_and_close_box()
            check((title, text) == (APP_TITLE, "操作成功"), "the run under Wayland ended with %r: %r" % (title, text))
            check(console.log_lines()[-2:] == ["", ""], "the run's log ends with %r" % console.log_lines()[-2:])
        finally:
            console.close()
    finally:
        compositor.terminate()
        try:
            compositor.wait(10)
        except subprocess.TimeoutExpired:
            compositor.kill()
            compositor.wait()
        shutil.rmtree(runtime, ignore_errors=True)


main(test)
