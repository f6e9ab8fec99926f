"""The real program with no component module and the test Windows component
registered in the Wine prefix: the component answers through the bridge, its
Chinese texts reach the log intact, its crash ends one scenario with the error
box and keeps the log, and the next click starts a fresh helper. A screenshot
of the window is left for a person to look at."""
import os
import shutil
import subprocess
import tempfile

from atspi import Console, check, main

APP_TITLE = os.environ.get("SETTLEMENT_APP_TITLE", "门诊实时结算接口测试台")


def answer(number, info):
    return ('<?xml version="1.0" encoding="utf-16"?><root><state success="true">'
            '<information no="%d" info="%s"/></state><output/></root>' % (number, info))


def write_script(path, lines):
    with open(path, "w", encoding="utf-8") as script:
        script.write("\n".join(lines) + "\n")


def test(program):
    home = tempfile.mkdtemp(prefix="e2e-home-")
    try:
        script = os.path.join(home, "script.txt")
        write_script(script, ["1\tok\t" + answer(1, "读卡器已打开（Windows 组件）"),
                              "2\tok\t" + answer(2, "读卡器已关闭（Windows 组件）")])
        env = {"HOME": home, "WINEPREFIX": os.environ["WINEPREFIX"],
               "SETTLEMENT_TEST_SCRIPT": "Z:" + script.replace("/", "\\")}
        console = Console(program, env=env)
        try:
            console.press(console.button("初始化/关闭设备"))
            title, text, _ = console.read_and_close_box()
            check((title, text) == (APP_TITLE, "操作成功"), "first run ended with %r: %r" % (title, text))
            lines = console.log_lines()
            for expected in ("调用返回信息：编号 [1] -- 描述 [读卡器已打开（Windows 组件）]",
                             "调用返回信息：编号 [2] -- 描述 [读卡器已关闭（Windows 组件）]"):
                check(expected in lines, "the log lacks %r: %r" % (expected, lines))
            shot = os.environ.get("SETTLEMENT_E2E_SCREENSHOT")
            if shot:
                subprocess.run(["import", "-window", "root", shot], check=True)

            write_script(script, ["1\tok\t" + answer(1, "读卡器已打开"), "8\tcrash"])
            before = console.log_lines()
            console.press(console.button("获取卡片信息"))
            title, text, _ = console.read_and_close_box()
            check(title == "发生错误", "the crash ended with box %r" % title)
            check(text.startswith("Windows 组件 ") and " 在调用 GetCardInfo 时崩溃：异常 0xC0000005（访问违例），地址 0x" in text,
                  "error box says %r" % text)
            after = console.log_lines()
            check(after[:len(before)] == before, "the log lost lines in the crash")
            check(after[-2:] == ["调用读取卡片信息接口", "输入参数：无"], "the log ends with %r" % after[-2:])
            check(console.process.poll() is None, "the console did not survive the component's crash")

            write_script(script, ["1\tok\t" + answer(1, "再次打开"), "2\tok\t" + answer(2, "再次关闭")])
            console.press(console.button("初始化/关闭设备"))
            title, text, _ = console.read_and_close_box()
            check((title, text) == (APP_TITLE, "操作成功"), "the run after the crash ended with %r: %r" % (title, text))
            check(console.log_lines()[-3:] == ["调用返回信息：编号 [2] -- 描述 [再次关闭]", "", ""],
                  "the run after the crash ends the log with %r" % console.log_lines()[-3:])
        finally:
            console.close()
    finally:
        shutil.rmtree(home, ignore_errors=True)


main(test)
