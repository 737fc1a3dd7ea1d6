#pragma once

// The one way the tests and the benchmark start another program in a process of its own (the
// program, a test driver, casefolio-backup, casefolio-initdb, Firebird's tools, or the test
// itself again), and the folders such a program is started in.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <optional>

namespace casefolio::test {

// Every member has a default, so that a setup names only what differs ({.folder = ...}).
struct ProcessSetup {
    // The working folder; empty: this process's.
    QString folder{};
    // A home of the program's own: HOME, with the XDG configuration, data and cache folders
    // following it (whatever this process has them set to). Empty: this process's.
    QString home{};
    // Applied last: "NAME=value" sets a variable, a bare "NAME" removes it.
    QStringList environment{};
    // Nothing inherited from this process but the platform setting below: PATH /usr/bin:/bin,
    // HOME and the variables given, as a desktop session starts a program.
    bool bareEnvironment = false;
    QProcess::ProcessChannelMode channels = QProcess::SeparateChannels;
    // Written to standard input at the start (the drivers read the server password first);
    // then the input ends, unless keepInputOpen (the test writes more later).
    QByteArray input{};
    bool keepInputOpen = false;
};

// Starts the program, always without a display (QT_QPA_PLATFORM=offscreen); false when it did
// not start (process.errorString() says why).
[[nodiscard]] bool startProgram(QProcess& process, const QString& program, const QStringList& arguments,
                                const ProcessSetup& setup = {});

// Reads the program's standard output into out until it holds the line (whole, or followed by a
// space and more), the program has ended, or timeoutMs have passed; whether the line came.
bool waitForLine(QProcess& process, QByteArray& out, const QByteArray& line, int timeoutMs);

// A program run to its end.
struct Finished {
    bool ended = false; // started and ended by itself in time, not by a signal
    int exitCode = -1;
    QByteArray out; // standard output (with standard error, when merged)
    QByteArray err;
    bool succeeded() const { return ended && exitCode == 0; }
};
// Runs the program until it ends, within timeoutMs (-1: no limit); one that takes longer is
// killed.
Finished runProgram(const QString& program, const QStringList& arguments, const ProcessSetup& setup = {},
                    int timeoutMs = 120000);

// gfix with the arguments on the database, as SYSDBA, with this process's engine settings and
// the environment given: its output trimmed, or nullopt when it did not end with exit code 0
// (it exits 0 whatever its validation finds).
std::optional<QString> gfix(const QString& database, const QStringList& arguments,
                            const QStringList& environment = {});

// Writes the file whole, making its folder first; a test cannot go on without it.
void writeFile(const QString& path, const QByteArray& contents);

// connect.ini for the local database data/DATA.FDB below its folder, as the run script writes
// it; and one that names a server database.
inline const QByteArray kLocalConnectIni = QByteArrayLiteral("[SECTION]\r\nMode=local_SYS\r\n");
QByteArray serverConnectIni(const QString& databaseName);

// A folder as the run script leaves it: its connect.ini for the local file, and a new database
// data/DATA.FDB made by casefolio-initdb (so that this process never loads the engine for it).
// Returns the database's path.
QString prepareLocalFolder(const QString& folder);

// A home below the folder whose settings leave out the backup at the program's end (a process
// of its own that would outlive the program). Returns its path.
QString homeWithoutEndBackup(const QString& folder);

// Waits until no process has the engine's shared files in the lock folder in use (an engine
// keeps a lock on each of them while it has them mapped). A killed program's end is reported
// before the kernel has let go of its files: here they stayed in use for up to some tens of
// milliseconds after it, and a program started at once met them as a live user's. Returns
// whether they came free within the bound.
bool waitUntilEngineFilesFree(const QString& lockFolder, int timeoutMs = 10000);

} // namespace casefolio::test
