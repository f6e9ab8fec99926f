"""All nine scenario buttons in turn against the built-in simulated component:
every box read and closed, then the whole log checked line by line."""
import os
import re
import subprocess

from atspi import Console, Failure, check, main

APP_TITLE = os.environ.get("SETTLEMENT_APP_TITLE", "门诊实时结算接口测试台")
SEPARATOR = re.compile(r"-{25} \d{4}-\d\d-\d\d \d\d:\d\d:\d\d -{25}")
STATE = re.compile(r"调用返回状态：(成功|失败)")
MESSAGE = re.compile(r"调用返回(错误|警告|信息)：编号 \[[^\]]*\] -- 描述 \[.*\]")

NONE = ["输入参数：无"]
OPEN = ("调用打开读卡设备接口", NONE, None)
CLOSE = ("调用关闭读卡设备接口", NONE, None)
PERSON = ("调用获取个人信息接口", NONE, ["医保应用号：1101050000123456", "姓名：王建国"])
DIVIDE = ("调用费用分解接口", ["输入参数：", re.compile(r'<\?xml version="1\.0" encoding="utf-16" standalone="yes" \?> <root.*</root>')],
          [re.compile(r"交易流水号：011100030A\d{6}000001"), "收费单据号：xxxxx", "处方号：123"])

# (button, title line, call blocks: (title, input lines, field lines or None))
SCENARIOS = [
    ("初始化/关闭设备", "打开读卡设备接口测试", [OPEN, CLOSE]),
    ("获取卡片信息", "获取卡片信息接口测试",
     [OPEN, ("调用读取卡片信息接口", NONE, ["医保应用号：1101050000123456", "姓名：王建国"]), CLOSE]),
    ("获取个人信息", "获取个人信息接口测试", [OPEN, PERSON, CLOSE]),
    ("费用分解", "费用分解接口测试", [OPEN, PERSON, DIVIDE, CLOSE]),
    ("门诊交易确认", "交易确认接口测试",
     [OPEN, PERSON, DIVIDE, ("调用交易确认接口", NONE, ["本次结算后个人账户余额：90.40"]), CLOSE]),
    ("收据重打", "收据重打接口测试",
     [OPEN, ("调用收据重打接口", ["输入参数：", "交易流水号：011100030A090115000014", "收费单据号：xxxxxx"], None),
      CLOSE]),
    ("退费分解", "退费分解接口测试",
     [OPEN, PERSON, ("调用费用退费分解接口", ["输入参数：", "交易流水号：011100030A090115000017"],
                     ["交易流水号：011100030A090115000017", "医保应用号：1101050000123456"]), CLOSE]),
    ("交易查询/回退", "交易查询及回退接口测试",
     [OPEN, ("调用交易状态查询及回退接口", ["输入参数：", "交易流水号：011100030A090308000007"], ["交易状态：0"]),
      CLOSE]),
    ("医保查询", "医保查询接口测试",
     [("调用医保查询接口", ["输入参数：",
                            '<?xml version="1.0" encoding="UTF-16" standalone="yes"?><root version="2.003" sender="">'
                            '  <input>  </input></root>'], "unparsed")]),
]


def matches(expected, line):
    if isinstance(expected, str):
        return line == expected
    return expected.fullmatch(line) is not None


class Lines:
    def __init__(self, lines):
        self.lines = lines
        self.at = 0

    def take(self, expected, what):
        if self.at >= len(self.lines):
            raise Failure("log ended; expected %s %r" % (what, expected))
        line = self.lines[self.at]
        if not matches(expected, line):
            raise Failure("line %d: expected %s %r, got %r" % (self.at + 1, what, expected, line))
        self.at += 1
        return line

    def peek(self):
        return self.lines[self.at] if self.at < len(self.lines) else None


def check_call_block(log, title, inputs, fields):
    log.take(title, "call title")
    for line in inputs:
        log.take(line, "input line")
    log.take("输出数据：", "output heading")
    log.take(re.compile(r"<\?xml.*"), "start of the raw output")
    if fields == "unparsed":
        while log.peek() not in ("", None):
            log.at += 1
    else:
        while log.peek() is not None and not STATE.fullmatch(log.peek()):
            log.at += 1
        state = log.take(STATE, "state line")
        while log.peek() is not None and MESSAGE.fullmatch(log.peek()):
            log.at += 1
        if fields is not None and state.endswith("成功"):
            log.take("解析XML结果：", "field block heading")
            for field in fields:
                log.take(field, "field line")
        elif fields is not None:
            raise Failure("%s answered %r" % (title, state))
    log.take("", "first closing empty line")
    log.take("", "second closing empty line")


def test(program):
    console = Console(program)
    try:
        for caption, _, _ in SCENARIOS:
            console.press(console.button(caption))
            title, text, buttons = console.read_and_close_box()
            check(title == APP_TITLE and text == "操作成功",
                  "%s ended with box %r: %r" % (caption, title, text))
            check(len(buttons) == 1, "buttons %r" % buttons)

        shot = os.environ.get("E2E_SCREENSHOT")
        if shot:
            subprocess.run(["import", "-window", "root", shot], check=False)

        log = Lines(console.log_lines())
        log.take(SEPARATOR, "start-up separator")
        log.take("岚澄市医疗保险门诊实时结算HIS接口调用示例", "banner")
        log.take("本调用示例仅用于演示HIS接口的调用方式，不表示业务流程的处理", "banner")
        for _, scenario_title, blocks in SCENARIOS:
            log.take(SEPARATOR, "scenario separator")
            log.take(scenario_title, "scenario title")
            for block in blocks:
                check_call_block(log, *block)
        check(log.peek() is None, "unexpected line %d after the last run: %r" % (log.at + 1, log.peek()))

        # The console is idle again: clearing works and leaves nothing.
        console.press(console.button("清除日志信息"))
        from atspi import wait_for
        wait_for("the log to empty", lambda: console.log_text() == "")
    finally:
        console.close()


main(test)
