"""The real program opens its window and writes the start-up banner."""
import re

from atspi import Console, check, main


def test(program):
    console = Console(program)
    try:
        lines = console.log_lines()
        check(len(lines) == 3, "expected three lines, got %r" % lines)
        check(re.fullmatch(r"-{25} \d{4}-\d\d-\d\d \d\d:\d\d:\d\d -{25}", lines[0]), "separator: %r" % lines[0])
        check(lines[1] == "岚澄市医疗保险门诊实时结算HIS接口调用示例", "banner line 2: %r" % lines[1])
        check(lines[2] == "本调用示例仅用于演示HIS接口的调用方式，不表示业务流程的处理", "banner line 3: %r" % lines[2])
        for caption in ("清除日志信息", "初始化/关闭设备", "医保查询"):
            console.button(caption)
    finally:
        console.close()


main(test)
