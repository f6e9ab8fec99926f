// Every command's parser in one place: its options, its arguments, its
// examples and its help, so that each command (the window, `run`,
// `journal list|show|export`) has help of its own, the options they share are
// spelled once, and the help and the parser cannot disagree. The help is
// written here, in Chinese, headings and all; the manual page is made from
// it (cmake/MakeManPage.cmake).
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

namespace settlement {

// The commands that have a parser of their own. Window is the program with no
// command (and its --help, --version, --list-components).
enum class Command { Window, Run, Workbench, Journal, JournalList, JournalShow, JournalExport };

// The words that a user types for the command after the program's name.
QString commandWords(Command command);

// Sets up the parser with the command's options and arguments.
void setUpParser(QCommandLineParser &parser, Command command);

// The command's help as the terminal shows it: usage, description, options,
// arguments, examples and what else the command needs said. Lines longer
// than width terminal columns are wrapped; 0 wraps none (the manual page is
// made from unwrapped help).
QString commandHelp(Command command, int width = 0);
// The window's help followed by every command's, each under a line
// "== settlement-console COMMAND ==": what --help-all prints, and what the
// manual page is made from.
QString fullHelp(int width = 0);

// The headings of the help, which the manual page's sections are made from.
namespace HelpHeading {
inline constexpr char16_t Usage[] = u"用法：";
inline constexpr char16_t UsageOr[] = u"  或：";
inline constexpr char16_t Options[] = u"选项：";
inline constexpr char16_t Arguments[] = u"参数：";
inline constexpr char16_t Examples[] = u"示例：";
inline constexpr char16_t Environment[] = u"环境变量：";
inline constexpr char16_t Files[] = u"文件：";
inline constexpr char16_t ExitStatus[] = u"退出状态：";
} // namespace HelpHeading

namespace Options {
extern const QCommandLineOption help;
extern const QCommandLineOption helpAll;
extern const QCommandLineOption version;
extern const QCommandLineOption component;
extern const QCommandLineOption simulator;
extern const QCommandLineOption replay;
extern const QCommandLineOption listComponents;
extern const QCommandLineOption log;
extern const QCommandLineOption failOnState;
extern const QCommandLineOption junit;
extern const QCommandLineOption repeat;
extern const QCommandLineOption noJournal;
extern const QCommandLineOption set;
extern const QCommandLineOption vars;
extern const QCommandLineOption data;
extern const QCommandLineOption dataEncoding;
extern const QCommandLineOption bail;
extern const QCommandLineOption callTimeout;
extern const QCommandLineOption format;
extern const QCommandLineOption describe;
} // namespace Options

// Whether help was asked for (-h, --help, --help-all).
bool helpRequested(const QCommandLineParser &parser);

// What is wrong when an option that only `run` takes is given to the window;
// empty when none is.
QString runOnlyOptionSet(const QCommandLineParser &parser);

// Puts Qt's own texts of the command line (a parser's errors: an unknown
// option, a missing value) into Chinese like the rest, for this process.
void installCommandLineTexts();

} // namespace settlement
