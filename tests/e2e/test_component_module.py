"""A component module registered under a temporary HOME answers the real
program through the component host: its answers show in the log, its crash
ends one scenario with the error box and keeps the log, and the next click
starts a fresh host."""
import os
import shutil
import tempfile

from atspi import Console, check, main

APP_TITLE = os.environ.get("SETTLEMENT_APP_TITLE", "门诊实时结算接口测试台")
CLASS_FILE = "6ED3D8A4-FD47-4ED8-A93F-96EB87B5D830.so"


def scripted_module():
    build = os.environ["SETTLEMENT_BUILD_DIR"]
    path = os.path.join(build, "tests", "modules", "test_module_scripted.so")
    check(os.path.exists(path), "the scripted test module is not built: " + path)
    return path


def test(program):
    home = tempfile.mkdtemp(prefix="e2e-home-")
    try:
        components = os.path.join(home, ".local", "lib", "settlement-console", "components")
        os.makedirs(components, mode=0o755)
        registered = os.path.join(components, CLASS_FILE)
        os.symlink(scripted_module(), registered)

        console = Console(program, env={"HOME": home})
        try:
            console.press(console.button("初始化/关闭设备"))
            title, text, _ = console.read_and_close_box()
            check((title, text) == (APP_TITLE, "操作成功"), "first run ended with %r: %r" % (title, text))
            lines = console.log_lines()
            for expected in ("调用返回信息：编号 [1] -- 描述 [scripted OpenDevice]",
                             "调用返回信息：编号 [2] -- 描述 [scripted CloseDevice]"):
                check(expected in lines, "the log lacks %r: %r" % (expected, lines))

            # The scripted module crashes in GetCardInfo.
            before = console.log_lines()
            console.press(console.button("获取卡片信息"))
            title, text, _ = console.read_and_close_box()
            check(title == "发生错误", "the crash ended with box %r" % title)
            expected = "组件模块 %s 所在的组件进程在调用 GetCardInfo 时结束：被信号 11（SIGSEGV）终止" % registered
            check(text == expected, "error box says %r, expected %r" % (text, expected))
            after = console.log_lines()
            check(after[:len(before)] == before, "the log lost lines in the crash")
            check(after[-2:] == ["调用读取卡片信息接口", "输入参数：无"], "the log ends with %r" % after[-2:])
            check(console.process.poll() is None, "the console did not survive the module's crash")

            console.press(console.button("初始化/关闭设备"))
            title, text, _ = console.read_and_close_box()
            check((title, text) == (APP_TITLE, "操作成功"), "the run after the crash ended with %r: %r" % (title, text))
            check(console.log_lines()[-3:] == ["调用返回信息：编号 [2] -- 描述 [scripted CloseDevice]", "", ""],
                  "the run after the crash ends the log with %r" % console.log_lines()[-3:])
        finally:
            console.close()
    finally:
        shutil.rmtree(home, ignore_errors=True)


main(test)
