"""Under Qt's high-DPI scaling (QT_SCALE_FACTOR 1.5 and 2, Xft.dpi 144) the
window keeps its title bar under jwm and xfwm4, opens at its designed size
(567 by 356) times the scale, is not made full-screen and stands centred.
Each window manager gets an X server of its own."""
import os
import re
import shutil
import subprocess

from atspi import WINDOW_TITLE, Failure, PrivateHome, check, main, wait_for

DESIGNED = (567, 356)
SCREEN = (1280, 1024)


def run(args, env, **kw):
    return subprocess.run(args, env=env, capture_output=True, text=True, **kw).stdout


class XSession:
    def __init__(self, wm):
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", "1", "-screen", "0", "%dx%dx24" % SCREEN, "-noreset", "-nolisten", "tcp"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        display = self.server.stdout.readline().strip()
        check(display.isdigit(), "Xvfb gave no display")
        self.env = dict(os.environ, DISPLAY=":" + display)
        self.env.pop("QT_QPA_PLATFORM", None)
        command = {"jwm": ["jwm"], "xfwm4": ["xfwm4", "--compositor=off"]}[wm]
        self.wm = subprocess.Popen(command, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(wm + " to manage the screen",
                 lambda: "window id" in run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], self.env))

    def close(self):
        for process in (self.wm, self.server):
            process.terminate()
            try:
                process.wait(10)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


def window_id(env):
    ids = run(["xdotool", "search", "--name", "^%s$" % WINDOW_TITLE], env).split()
    return ids[0] if ids else None


def geometry(env, wid):
    info = run(["xwininfo", "-id", wid], env)
    value = lambda label: int(re.search(label + r":\s+(-?\d+)", info).group(1))
    return (value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"))


def check_case(session, name, program, scale, extra_env, resources=None):
    if resources:
        subprocess.run(["xrdb", "-nocpp", "-merge"], input=resources, env=session.env, text=True, check=True)
    home = PrivateHome()
    env = home.environment(DISPLAY=session.env["DISPLAY"], **extra_env)
    env.pop("QT_QPA_PLATFORM", None)
    console = subprocess.Popen([program], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wid = wait_for("the window (%s)" % name, lambda: window_id(env))
        # Qt rounds device pixels half up.
        expected = (int(DESIGNED[0] * scale + 0.5), int(DESIGNED[1] * scale + 0.5))
        # The window manager has framed it once it tells the frame's extents; a
        # full-screen window gets extents of 0.
        extents = wait_for("the frame (%s)" % name, lambda: re.search(
            r"= (\d+), (\d+), (\d+), (\d+)", run(["xprop", "-id", wid, "_NET_FRAME_EXTENTS"], env)))
        left, right, top, bottom = (int(x) for x in extents.groups())
        state = run(["xprop", "-id", wid, "_NET_WM_STATE"], env)
        check("FULLSCREEN" not in state and "MAXIMIZED" not in state, "%s: the window manager made it %s" % (name, state))
        check(top > 0, "%s: no title bar (frame extents %s)" % (name, extents.groups()))
        x, y, width, height = geometry(env, wid)
        check((width, height) == expected, "%s: client area %dx%d, expected %dx%d" % (name, width, height, *expected))
        centre = (x - left + (width + left + right) / 2, y - top + (height + top + bottom) / 2)
        slack = max(left, right, top, bottom)
        check(abs(centre[0] - SCREEN[0] / 2) <= slack and abs(centre[1] - SCREEN[1] / 2) <= slack,
              "%s: the window's centre is at %s" % (name, centre))
    finally:
        console.terminate()
        console.wait(10)
        if resources:
            subprocess.run(["xrdb", "-nocpp", "-remove"], env=session.env, check=False)


def test(program):
    wms = ["jwm"] + (["xfwm4"] if shutil.which("xfwm4") else [])
    for wm in wms:
        session = XSession(wm)
        try:
            check_case(session, wm + " at 1", program, 1, {})
            check_case(session, wm + " QT_SCALE_FACTOR=1.5", program, 1.5, {"QT_SCALE_FACTOR": "1.5"})
            check_case(session, wm + " QT_SCALE_FACTOR=2", program, 2, {"QT_SCALE_FACTOR": "2"})
            check_case(session, wm + " Xft.dpi 144", program, 1.5, {}, resources="Xft.dpi: 144\n")
        finally:
            session.close()


main(test)
