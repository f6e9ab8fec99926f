// What the console needs to know of a Windows DLL before it starts a helper:
// whether it is one, and its bitness, from the PE header; and, when it does
// not load, which DLL that it needs, or that one of those needs, is missing.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace settlement {

struct PeImage
{
    // 32 or 64; 0 when the file is no Windows DLL of either, and problem says why.
    int bits = 0;
    QString problem;
};

PeImage readPeImage(const QString &path);

// The DLLs that a PE file imports (not those it loads later, delayed), as it
// names them; and whether it is one of Wine's own DLLs (a builtin or the
// placeholder of one in a prefix), whose imports Wine resolves itself.
struct PeImports
{
    int bits = 0; // 0: no PE file of either bitness
    QStringList names;
    bool wineBuiltin = false;
};
PeImports readPeImports(const QString &path);

// Where the loader looks for a DLL that a component imports, in order (Unix
// folders), and the folders of Wine's own DLLs of the bitness, which it falls
// back on for a name that is none of the folders'.
struct DllSearchPath
{
    QStringList folders;
    QStringList wineFolders;
};

// The first DLL that is missing from the component's imports and theirs,
// followed as the loader follows them: depth first, each name found by the
// search path (in any case), Wine's own DLLs not followed further.
struct MissingImport
{
    // The name as imported ("vendorreader.dll").
    QString name;
    // The files that lead to it, from the component to the one that imports
    // it; one entry when the component imports it itself.
    QStringList neededBy;
    // Empty when it is nowhere; else the file found, which is of the other
    // bitness and so no use.
    QString otherBitness;
};
std::optional<MissingImport> findMissingImport(const QString &dll, const DllSearchPath &search);

} // namespace settlement
