"""What a user sees of the window's aids under jwm: the taskbar names the
window by its title; a box is wide enough for its title; the find bar's
current match lies above the bar; a call that waits says which operation
waits and, after Esc, what was ended; the XML viewer opens over the console,
named for its call, and Esc closes it. Screenshots of each go beside
SETTLEMENT_E2E_SCREENSHOT."""
import os
import re
import shutil
import subprocess
import time

import pyatspi

from atspi import WINDOW_TITLE, Console, Failure, check, children, find, main, wait_for
from test_long_calls import home_with_slow_module, wait_for_host

APP_TITLE = os.environ.get("SETTLEMENT_APP_TITLE", "门诊实时结算接口测试台")


def shot(name):
    base = os.environ.get("SETTLEMENT_E2E_SCREENSHOT")
    if base:
        subprocess.run(["import", "-window", "root", base.replace(".png", "-%s.png" % name)], check=False)


def x_windows(title):
    out = subprocess.run(["xdotool", "search", "--name", "^%s$" % re.escape(title)],
                         capture_output=True, text=True).stdout.split()
    return out


def prop(wid, name):
    return subprocess.run(["xprop", "-id", wid, name], capture_output=True, text=True).stdout.strip()


def geometry(wid):
    info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True).stdout
    value = lambda label: int(re.search(label + r":\s+(-?\d+)", info).group(1))
    return value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height")


def key(wid, *keys):
    subprocess.run(["xdotool", "windowactivate", "--sync", wid, "key", "--clearmodifiers"] + list(keys), check=True)


def type_text(wid, text):
    subprocess.run(["xdotool", "windowactivate", "--sync", wid, "type", "--delay", "20", text], check=True)


def extents(node):
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def test(program):
    console = Console(program)
    try:
        wid = wait_for("the window", lambda: x_windows(WINDOW_TITLE))[0]
        # The icon name, what a taskbar shows, is the window's title, in both
        # the EWMH and the ICCCM property.
        check(prop(wid, "_NET_WM_ICON_NAME") == '_NET_WM_ICON_NAME(UTF8_STRING) = "%s"' % WINDOW_TITLE,
              "icon name: %s" % prop(wid, "_NET_WM_ICON_NAME"))
        check(prop(wid, "WM_ICON_NAME") == 'WM_ICON_NAME(COMPOUND_TEXT) = "%s"' % WINDOW_TITLE,
              "ICCCM icon name: %s" % prop(wid, "WM_ICON_NAME"))
        # The icon, which the window gets once it has painted itself, in
        # the sizes a title bar and a taskbar draw.
        # (xprop cuts a long property short unless told its length.)
        whole_icon = lambda: subprocess.run(["xprop", "-len", "100000000", "-id", wid, "_NET_WM_ICON"],
                                            capture_output=True, text=True).stdout
        icon = wait_for("the window's icon", lambda: "Icon (" in whole_icon() and whole_icon())
        sizes = set(int(n) for n in re.findall(r"Icon \((\d+) x \1\)", icon))
        check({16, 22, 24, 32, 48, 64, 128, 256} == sizes, "window icon sizes %r" % sorted(sizes))

        # The success box is at least as wide as its title as jwm draws it:
        # its title bar shows the whole title (looked at in the screenshot).
        console.press(console.button("初始化/关闭设备"))
        console.wait_for_box()
        box = wait_for("the box's X window", lambda: x_windows(APP_TITLE))[0]
        time.sleep(0.3)
        shot("box")
        _, _, width, _ = geometry(box)
        check(width >= 260, "the box is %d pixels wide for its title %r" % (width, APP_TITLE))
        console.read_and_close_box()

        # More lines than the pane shows, then the find bar: every match it
        # goes to lies in the pane above the bar.
        for _ in range(6):
            console.press(console.button("初始化/关闭设备"))
            console.read_and_close_box()
        key(wid, "ctrl+f")
        bar = wait_for("the find bar", lambda: find(console.window, "text", "查找内容"))
        type_text(wid, "devicestate")
        pane_x, pane_y, pane_w, pane_h = extents(console.pane)
        bar_top = extents(bar)[1]
        text = console.pane.queryText()
        for step in range(4):
            key(wid, "Return")
            time.sleep(0.2)
            start, end = text.getSelection(0)
            check(text.getText(start, end) == "devicestate", "the selection is %r" % text.getText(start, end))
            x, y, w, h = text.getCharacterExtents(end - 1, pyatspi.DESKTOP_COORDS)
            check(pane_y <= y and y + h <= bar_top and pane_x <= x and x + w <= pane_x + pane_w,
                  "match %d at %s, the bar's top at %d" % (step + 1, (x, y, w, h), bar_top))
        shot("find")
        key(wid, "Escape")

        # The XML viewer: over the console, named for its call; Esc closes it.
        key(wid, "ctrl+shift+x")
        viewer = wait_for("the XML viewer", lambda: [w for w in subprocess.run(
            ["xdotool", "search", "--name", "的XML输出"], capture_output=True, text=True).stdout.split()])[0]
        name = prop(viewer, "_NET_WM_NAME")
        check(re.search(r'"(OpenDevice|CloseDevice) 的XML输出（\d{4}-\d\d-\d\d \d\d:\d\d:\d\d）"$', name), "viewer: %s" % name)
        time.sleep(0.3)
        shot("viewer")
        cx, cy, cw, ch = geometry(wid)
        vx, vy, vw, vh = geometry(viewer)
        apart = abs((vx + vw / 2) - (cx + cw / 2)) + abs((vy + vh / 2) - (cy + ch / 2))
        check(apart < 40, "the viewer's centre is %d pixels from the console's" % apart)
        key(viewer, "ctrl+f")
        time.sleep(0.2)
        key(viewer, "Escape", "Escape")
        wait_for("the viewer to close", lambda: not subprocess.run(
            ["xdotool", "search", "--name", "的XML输出"], capture_output=True, text=True).stdout.split())
    finally:
        console.close()

    # A call that waits: the notice says which and for how long, then what Esc ended.
    home, flag = home_with_slow_module()
    try:
        console = Console(program, env={"HOME": home, "SETTLEMENT_TEST_SLOW_FLAG": flag})
        try:
            wid = wait_for("the window", lambda: x_windows(WINDOW_TITLE))[0]
            open(flag, "w").close()
            console.press(console.button("获取卡片信息"))
            wait_for_host(console)
            waiting = wait_for("the notice of the call that waits",
                               lambda: [l for l in find_labels(console.window) if l.endswith("；按 Esc 中止")], timeout=8)[0]
            check(re.fullmatch(r"正在调用 OpenDevice，已等待 [\d.]+ s；按 Esc 中止", waiting), "notice: %r" % waiting)
            shot("waiting")
            key(wid, "Escape")
            ended = wait_for("the notice of the call ended",
                             lambda: [l for l in find_labels(console.window) if l.startswith("已中止调用")])[0]
            check(re.fullmatch(r"已中止调用 OpenDevice（等了 [\d.]+ s），组件的进程已结束", ended),
                  "notice: %r" % ended)
            time.sleep(0.3)
            shot("abandoned")
            console.read_and_close_box()
            check(not any(l.startswith("已中止") for l in console.log_lines()), "the notice went into the log")
        finally:
            console.close()
    finally:
        shutil.rmtree(home, ignore_errors=True)


def find_labels(node, depth=0):
    """The texts of every label under node."""
    found = []
    if node is None or depth > 12:
        return found
    try:
        if node.getRoleName() == "label" and node.name:
            found.append(node.name)
        kids = children(node)
    except Exception:
        return found
    for child in kids:
        found.extend(find_labels(child, depth + 1))
    return found


main(test)
