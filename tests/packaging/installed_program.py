"""The installed package, started the way the desktop's menu starts it: the
program named by the menu entry's Exec opens its window and banner, the
window carries the icon and the WM class that the entry names, Qt's own
Chinese OK shows on the boxes under zh_CN.UTF-8 while the console's texts stay
as they are, the system component folder is there, and a registered module
answers through the installed host.

    installed_program.py DESKTOP_FILE

With SETTLEMENT_MINIMAL_MODULE set to the installed minimal example module, a
second run registers it in the per-user folder of a temporary HOME (the system
folder stays untouched for whatever else runs on the machine). Run under run-e2e.sh's X server and bus,
with tests/e2e on PYTHONPATH."""

import configparser
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

from atspi import Console, Failure, check, wait_for

COMPONENTS = "/usr/lib/settlement-console/components"
USER_COMPONENTS = ".local/lib/settlement-console/components"
REGISTERED_NAME = "6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830.so"
APP_TITLE = os.environ.get("SETTLEMENT_APP_TITLE", "门诊实时结算接口测试台")
CHINESE = {"LANG": "zh_CN.UTF-8", "LC_ALL": "zh_CN.UTF-8", "LANGUAGE": "zh_CN"}
SEPARATOR = re.compile(r"-{25} \d{4}-\d\d-\d\d \d\d:\d\d:\d\d -{25}")
BANNER = ["岚澄市医疗保险门诊实时结算HIS接口调用示例",
          "本调用示例仅用于演示HIS接口的调用方式，不表示业务流程的处理"]
# What the minimal example module answers to every operation.
MINIMAL_ANSWER = '<?xml version="1.0" encoding="utf-16"?><root><state success="true"/><output/></root>'


def menu_entry(desktop_file):
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(desktop_file, encoding="utf-8")
    return entry["Desktop Entry"]


def menu_program(entry):
    command = shlex.split(entry["Exec"])
    program = shutil.which(command[0])
    check(program is not None, "Exec %r is not on PATH" % command[0])
    check(program == "/usr/bin/" + command[0], "Exec runs %s, not the packaged program" % program)
    return program


def xprop(*args):
    return subprocess.run(["xprop"] + list(args), check=True, capture_output=True, text=True).stdout


def x_window_of(pid):
    """The X properties of the managed window of that process."""
    for window in re.findall(r"0x[0-9a-f]+", xprop("-root", "_NET_CLIENT_LIST")):
        props = xprop("-id", window, "_NET_WM_PID", "WM_CLASS", "_NET_WM_ICON")
        # The icon comes once the window has painted itself.
        if re.search(r"_NET_WM_PID\(CARDINAL\) = %d\b" % pid, props) and "Icon (" in props:
            return props
    return None


def check_window_manager_view(console, entry):
    """What a panel and the menu match the running window with."""
    props = wait_for("the window managed on the X server, with its icon", lambda: x_window_of(console.process.pid))
    wm_class = re.search(r'WM_CLASS\(STRING\) = "([^"]*)", "([^"]*)"', props)
    check(wm_class and entry["StartupWMClass"] in wm_class.groups(),
          "WM_CLASS %r does not match StartupWMClass %r" % (wm_class and wm_class.groups(), entry["StartupWMClass"]))
    sizes = set(int(n) for n in re.findall(r"Icon \((\d+) x \1\)", props))
    check({16, 32, 48} <= sizes, "window icon sizes %r" % sorted(sizes))


def open_close_device(console):
    """Runs the first scenario; its box and the log lines it wrote."""
    before = len(console.log_lines())
    console.press(console.button("初始化/关闭设备"))
    box = console.read_and_close_box()
    return box, console.log_lines()[before:]


def check_built_in(program, entry):
    console = Console(program, env=CHINESE)
    try:
        check_window_manager_view(console, entry)
        lines = console.log_lines()
        check(len(lines) == 3 and SEPARATOR.fullmatch(lines[0]) and lines[1:] == BANNER,
              "start-up banner: %r" % lines)
        title, text, captions = open_close_device(console)[0]
        check((title, text) == (APP_TITLE, "操作成功"), "success box: %r" % ((title, text),))
        check(captions == ["确定"], "the box's button under zh_CN.UTF-8: %r" % captions)
    finally:
        console.close()


def check_registered(program, module):
    check(os.path.isdir(COMPONENTS), "the package did not install " + COMPONENTS)
    home = tempfile.mkdtemp()
    try:
        os.makedirs(os.path.join(home, USER_COMPONENTS))
        os.symlink(module, os.path.join(home, USER_COMPONENTS, REGISTERED_NAME))
        console = Console(program, env={"HOME": home})
        try:
            (_, text, _), lines = open_close_device(console)
            check(text == "操作成功", "box with the registered module: %r" % text)
            check(MINIMAL_ANSWER in lines, "the registered module did not answer: %r" % lines)
        finally:
            console.close()
    finally:
        shutil.rmtree(home)


def main():
    try:
        entry = menu_entry(sys.argv[1])
        program = menu_program(entry)
        check_built_in(program, entry)
        if os.environ.get("SETTLEMENT_MINIMAL_MODULE"):
            check_registered(program, os.environ["SETTLEMENT_MINIMAL_MODULE"])
    except Failure as failure:
        print("FAIL:", failure, file=sys.stderr)
        sys.exit(1)
    print("PASS")


main()
