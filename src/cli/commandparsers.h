// Every command's parser in one place: its options, its arguments and its
// help, so that each command (the window, `run`, `journal list|show|export`)
// has help of its own and the options they share are spelled once.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

namespace settlement {

// The commands that have a parser of their own. Window is the program with no
// command (and its --help, --version, --list-components).
enum class Command { Window, Run, Journal, JournalList, JournalShow, JournalExport };

// The words that a user types for the command after the program's name.
QString commandWords(Command command);

// Sets up the parser with the command's options, arguments and description.
void setUpParser(QCommandLineParser &parser, Command command);

// The command's help as the terminal shows it, naming the program and the
// command as a user types them.
QString commandHelp(const QCommandLineParser &parser, Command command);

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
extern const QCommandLineOption format;
} // namespace Options

// Whether help was asked for (-h, --help, --help-all).
bool helpRequested(const QCommandLineParser &parser);

// What is wrong when an option that only `run` takes is given to the window;
// empty when none is.
QString runOnlyOptionSet(const QCommandLineParser &parser);

} // namespace settlement
