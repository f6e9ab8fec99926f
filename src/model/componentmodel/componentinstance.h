// A live instance of a component class, seen through one interface. This is the
// console's stand-in for a COM interface pointer: operations are addressed by
// their place in the interface's dispatch order and take and give texts.
#pragma once

#include "base/error.h"

#include <QString>
#include <QStringList>

namespace settlement {

struct CallResult
{
    bool succeeded = false;
    QString output;
    // The component's own description of a failure; empty when it gave none.
    QString description;
    // What failed: the component itself, or the process that hosts it.
    ErrorKind kind = ErrorKind::ComponentFailed;
};

class ComponentInstance
{
public:
    virtual ~ComponentInstance() = default;

    // operation counts from 1 in the interface's dispatch order. An instance
    // answers an operation it does not know, or a wrong number of arguments,
    // with a failed CallResult rather than by throwing.
    virtual CallResult call(int operation, const QStringList &arguments) = 0;

    // Called from another thread while call() waits: makes that call return
    // soon with a failed CallResult of the kind Abandoned and leaves the
    // instance dead. False when the instance cannot end a call early (the
    // default). Never blocks.
    virtual bool abandon() { return false; }

    // The process that runs the instance when it is not this one (a module's
    // host, a Windows component's helper), 0 for one in this process.
    virtual qint64 processId() const { return 0; }

    // What the call in progress waits on, as far as the component's process
    // shows it ("组件打开了窗口“读卡器”：“请插入社保卡”"), for a wait
    // indication; empty when nothing is known. Safe from any thread.
    virtual QString waitDescription() const { return {}; }

    // What answers, for a person reading a summary: "内置模拟组件", "组件模块
    // /path/x.so", "Windows 组件 /path/x.dll（32 位，…）"; empty when unknown.
    virtual QString answeredBy() const { return {}; }
};

} // namespace settlement
