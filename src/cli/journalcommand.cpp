/*
 * Runs one journal verb in two stages: the first word picks the verb, then that verb's own parser
 * reads the rest. Arguments are checked before the journal is opened, so a wrong command line
 * gives 2 without touching it. Results are appended to out and messages to err, and errors raised
 * while reading are turned into an exit status here.
 */
#include "cli/journalcommand.h"

#include "base/error.h"
#include "cli/commandparsers.h"
#include "cli/terminal.h"
#include "journal/exports.h"
#include "journal/reader.h"


#include <optional>

namespace settlement {

namespace {

// Ties the word typed to the command whose parser and help it uses; a new verb needs an entry here
// and a case in the switch below.
struct Verb
{
    const char *name;
    Command command;
};
const Verb Verbs[] = {{"list", Command::JournalList}, {"show", Command::JournalShow}, {"export", Command::JournalExport}};

} // namespace

int runJournalCommand(const QString &path, const QStringList &arguments, QByteArray &out, QByteArray &err,
                      const ExportWriter &stream)
{
    // Both helpers return the exit status, so a caller can report and leave in one statement.
    auto wrong = [&](const QString &what, Command command) {
        err += QStringLiteral("%1（settlement-console %2 --help 说明用法）\n").arg(what, commandWords(command)).toUtf8();
        return 2;
    };
    auto help = [&](Command command) {
        out += (commandHelp(command, terminalColumns()) + u'\n').toUtf8();
        return 0;
    };

    QCommandLineParser journal;
    setUpParser(journal, Command::Journal);
    // This branch always returns: "journal" alone gives 2 for want of a verb, "journal --help"
    // gives 0.
    if (arguments.isEmpty() || arguments.first().startsWith(u'-')) {
        // Only help comes before the verb.
        if (!journal.parse(QStringList{QStringLiteral("settlement-console")} + arguments))
            return wrong(journal.errorText(), Command::Journal);
        if (helpRequested(journal))
            return help(Command::Journal);
        return wrong(QStringLiteral("缺少子命令"), Command::Journal);
    }
    const QString &name = arguments.first();
    const Verb *verb = nullptr;
    for (const Verb &candidate : Verbs) {
        if (name == QLatin1String(candidate.name))
            verb = &candidate;
    }
    if (!verb)
        return wrong(QStringLiteral("不认识的子命令 %1").arg(name), Command::Journal);

    QCommandLineParser parser;
    setUpParser(parser, verb->command);
    // parse takes the first element for the program's name, so one is put in place of the verb.
    // Unlike process, it does not end the program on an error.
    if (!parser.parse(QStringList{QStringLiteral("settlement-console")} + arguments.mid(1)))
        return wrong(parser.errorText(), verb->command);
    // Comes before the arguments are checked, so "show --help" works without a session number.
    if (helpRequested(parser))
        return help(verb->command);
    const QStringList positional = parser.positionalArguments();
    try {
        switch (verb->command) {
        case Command::JournalList: {
            if (!positional.isEmpty())
                return wrong(QStringLiteral("list 不带参数"), verb->command);
            JournalReader reader(path);
            out += sessionList(reader);
            return 0;
        }
        case Command::JournalShow: {
            bool ok = false;
            // With no argument value(0) is an empty string, which does not convert, so ok stays
            // false; "12abc" fails likewise.
            const qint64 id = positional.value(0).toLongLong(&ok);
            if (positional.size() != 1 || !ok)
                return wrong(QStringLiteral("show 要一个会话编号"), verb->command);
            JournalReader reader(path);
            out += sessionSummary(reader, id);
            return 0;
        }
        case Command::JournalExport: {
            // Stays empty when no argument is given, and is passed on so. A second argument is
            // refused because what is already set: "12:3 13" complains of 13.
            std::optional<RunReference> what;
            for (const QString &argument : positional) {
                if (what || !(what = RunReference::parse(argument)))
                    return wrong(QStringLiteral("不认识的参数 %1").arg(argument), verb->command);
            }
            const std::optional<ExportFormat> format = exportFormatFromName(parser.value(Options::format));
            if (!format)
                return wrong(QStringLiteral("不认识的格式 %1").arg(parser.value(Options::format)), verb->command);
            JournalReader reader(path);
            // Without a stream the export is appended only once it is complete, so an error leaves
            // out as it was. What a stream has already received cannot be taken back.
            if (stream)
                exportJournal(reader, what, *format, stream);
            else
                out += exportJournal(reader, what, *format);
            return 0;
        }
        default:
            break;
        }
    } catch (const Error &error) {
        err += (error.description() + u'\n').toUtf8();
        // A usage error found only while working gets the same status as one found by the parser.
        return error.kind() == ErrorKind::Usage ? 2 : 1;
    }
    // The three verbs all return above; a verb in the table without a case would end here with no
    // message.
    return 2;
}

} // namespace settlement
