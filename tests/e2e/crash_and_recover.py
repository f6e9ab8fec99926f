"""The real program answered by an out-of-process component, the same scenario
for each back-end in the table below: its answers (Chinese included) show in
the log, its crash ends one scenario with the error box and keeps the log and
the console alive, and the next click starts a fresh process that answers
again. SETTLEMENT_E2E_BACKEND names the back-end; with
SETTLEMENT_E2E_SCREENSHOT a screenshot of the first run is left there for a
person to look at.

  module  a component module registered under a temporary HOME, in its host
  bridge  the test Windows component registered in the Wine prefix
          (WINEPREFIX), through the helper under Wine"""
import os
import shutil
import subprocess
import tempfile

from atspi import Console, check, main

APP_TITLE = os.environ.get("SETTLEMENT_APP_TITLE", "门诊实时结算接口测试台")
CLASS_FILE = "6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830.so"


def answer(number, info):
    return ('<?xml version="1.0" encoding="utf-16"?><root><state success="true">'
            '<information no="%d" info="%s"/></state><output/></root>' % (number, info))


def write_script(path, lines):
    with open(path, "w", encoding="utf-8") as script:
        script.write("\n".join(lines) + "\n")


class Module:
    """The scripted test module answers every call the same way and crashes
    in GetCardInfo."""

    def __init__(self, home):
        build = os.environ["SETTLEMENT_BUILD_DIR"]
        module = os.path.join(build, "tests", "modules", "test_module_scripted.so")
        check(os.path.exists(module), "the scripted test module is not built: " + module)
        components = os.path.join(home, ".local", "lib", "settlement-console", "components")
        os.makedirs(components, mode=0o755)
        self.registered = os.path.join(components, CLASS_FILE)
        os.symlink(module, self.registered)
        self.env = {}
        self.first_answers = ["调用返回信息：编号 [1] -- 描述 [scripted OpenDevice]",
                              "调用返回信息：编号 [2] -- 描述 [scripted CloseDevice]"]
        self.last_answer = "调用返回信息：编号 [2] -- 描述 [scripted CloseDevice]"

    def arrange_crash(self):
        pass

    def crash_box_fits(self, text):
        return text == "组件模块 %s 所在的组件进程在调用 GetCardInfo 时结束：被信号 11（SIGSEGV）终止" % self.registered

    def arrange_recovery(self):
        pass


class Bridge:
    """The test Windows component answers from a script that each step writes."""

    def __init__(self, home):
        self.script = os.path.join(home, "script.txt")
        write_script(self.script, ["1\tok\t" + answer(1, "读卡器已打开（Windows 组件）"),
                                   "2\tok\t" + answer(2, "读卡器已关闭（Windows 组件）")])
        self.env = {"WINEPREFIX": os.environ["WINEPREFIX"],
                    "SETTLEMENT_TEST_SCRIPT": "Z:" + self.script.replace("/", "\\")}
        self.first_answers = ["调用返回信息：编号 [1] -- 描述 [读卡器已打开（Windows 组件）]",
                              "调用返回信息：编号 [2] -- 描述 [读卡器已关闭（Windows 组件）]"]
        self.last_answer = "调用返回信息：编号 [2] -- 描述 [再次关闭]"

    def arrange_crash(self):
        write_script(self.script, ["1\tok\t" + answer(1, "读卡器已打开"), "8\tcrash"])

    def crash_box_fits(self, text):
        return (text.startswith("Windows 组件 ")
                and " 在调用 GetCardInfo 时崩溃：异常 0xC0000005（访问违例），地址 0x" in text)

    def arrange_recovery(self):
        write_script(self.script, ["1\tok\t" + answer(1, "再次打开"), "2\tok\t" + answer(2, "再次关闭")])


BACKENDS = {"module": Module, "bridge": Bridge}


def test(program):
    backend_name = os.environ.get("SETTLEMENT_E2E_BACKEND", "")
    check(backend_name in BACKENDS, "SETTLEMENT_E2E_BACKEND is %r, not one of %r" % (backend_name, sorted(BACKENDS)))
    home = tempfile.mkdtemp(prefix="e2e-home-")
    try:
        backend = BACKENDS[backend_name](home)
        console = Console(program, env=dict(backend.env, HOME=home))
        try:
            console.press(console.button("初始化/关闭设备"))
            title, text, _ = console.read_and_close_box()
            check((title, text) == (APP_TITLE, "操作成功"), "first run ended with %r: %r" % (title, text))
            lines = console.log_lines()
            for expected in backend.first_answers:
                check(expected in lines, "the log lacks %r: %r" % (expected, lines))
            shot = os.environ.get("SETTLEMENT_E2E_SCREENSHOT")
            if shot:
                subprocess.run(["import", "-window", "root", shot], check=True)

            backend.arrange_crash()
            before = console.log_lines()
            console.press(console.button("获取卡片信息"))
            title, text, _ = console.read_and_close_box()
            check(title == "发生错误", "the crash ended with box %r" % title)
            check(backend.crash_box_fits(text), "error box says %r" % text)
            after = console.log_lines()
            check(after[:len(before)] == before, "the log lost lines in the crash")
            check(after[-2:] == ["调用读取卡片信息接口", "输入参数：无"], "the log ends with %r" % after[-2:])
            check(console.process.poll() is None, "the console did not survive the component's crash")

            backend.arrange_recovery()
            console.press(console.button("初始化/关闭设备"))
            title, text, _ = console.read_and_close_box()
            check((title, text) == (APP_TITLE, "操作成功"), "the run after the crash ended with %r: %r" % (title, text))
            check(console.log_lines()[-3:] == [backend.last_answer, "", ""],
                  "the run after the crash ends the log with %r" % console.log_lines()[-3:])
        finally:
            console.close()
    finally:
        shutil.rmtree(home, ignore_errors=True)


main(test)
