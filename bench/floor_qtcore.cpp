// What `run all` cannot go below while it is a Qt program: a process that
// links Qt Core (and nothing else of ours), makes its application object as
// the console's command line does, and writes the log of the same runs, read
// from the file the console wrote, to standard output in one piece. Set beside
// settlement-floor-runall, it shows how much of the console's ratio to that C
// program is the starting and ending of a Qt Core process alone.
//
//   settlement-floor-qtcore LOG-FILE
#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    QFile log(QFile::decodeName(argv[1]));
    if (!log.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray text = log.readAll();
    return std::fwrite(text.constData(), 1, size_t(text.size()), stdout) == size_t(text.size()) ? 0 : 1;
}
