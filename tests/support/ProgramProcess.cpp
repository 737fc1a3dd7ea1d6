/*
 * Runs other programs for the tests and prepares the files they need. Starting is kept apart from
 * waiting: a test can start a process and watch its output for a line, or have it run to its end
 * under a time limit and get output and exit code together. The gfix call and the making of a
 * local database both build on that second way. Failed preparation of files or a database ends the
 * test program, while a failed run is handed back to the caller.
 */
#include "ProgramProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QThread>
#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace casefolio::test {

bool startProgram(QProcess& process, const QString& program, const QStringList& arguments,
                  const ProcessSetup& setup) {
    QProcessEnvironment env =
        setup.bareEnvironment ? QProcessEnvironment() : QProcessEnvironment::systemEnvironment();
    if (setup.bareEnvironment)
        env.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (!setup.home.isEmpty()) {
        env.insert(QStringLiteral("HOME"), setup.home);
        // These variables take precedence over HOME, so an inherited one would lead the child to
        // the real user's settings instead of the given home.
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            env.remove(QLatin1String(name));
    }
    // Applied last, so a setting here overrides everything above. "A=b=c" splits at the first
    // equals sign and sets A to "b=c"; a bare "A" removes the variable.
    for (const QString& setting : setup.environment) {
        const qsizetype equals = setting.indexOf(QLatin1Char('='));
        if (equals < 0)
            env.remove(setting);
        else
            env.insert(setting.left(equals), setting.mid(equals + 1));
    }
    process.setProcessEnvironment(env);
    if (!setup.folder.isEmpty())
        process.setWorkingDirectory(setup.folder);
    process.setProcessChannelMode(setup.channels);
    // With the null device as input, a program that reads gets end of file at once instead of
    // waiting on a pipe nobody writes to.
    if (setup.input.isEmpty() && !setup.keepInputOpen)
        process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(30000))
        return false;
    if (!setup.input.isEmpty()) {
        // Written through now: a program that waits for the line must not wait for this
        // process's next turn of the event loop.
        process.write(setup.input);
        if (!process.waitForBytesWritten(30000))
            return false;
        if (!setup.keepInputOpen)
            process.closeWriteChannel();
    }
    return true;
}

namespace {
// The line may stand alone or be followed by a space and more: "stored" matches "stored 5 x" but
// not "storedx". A last piece without its line break is ignored, since the rest may still arrive.
bool hasLine(const QByteArray& out, const QByteArray& line) {
    QList<QByteArray> lines = out.split('\n');
    lines.removeLast(); // not yet ended
    for (const QByteArray& l : lines)
        if (l == line || l.startsWith(line + ' '))
            return true;
    return false;
}
} // namespace

// Everything read is appended to out, so a line that came during an earlier wait is found at once.
// Output is read before the state is checked, so the last lines of a process that has just ended
// still count.
bool waitForLine(QProcess& process, QByteArray& out, const QByteArray& line, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        out += process.readAllStandardOutput();
        if (hasLine(out, line))
            return true;
        if (process.state() == QProcess::NotRunning || deadline.hasExpired())
            return false;
        process.waitForReadyRead(static_cast<int>(std::min<qint64>(1000, deadline.remainingTime())));
    }
}

Finished runProgram(const QString& program, const QStringList& arguments, const ProcessSetup& setup,
                    int timeoutMs) {
    QProcess process;
    Finished finished;
    if (!startProgram(process, program, arguments, setup)) {
        finished.err = process.errorString().toUtf8();
        return finished;
    }
    if (!process.waitForFinished(timeoutMs)) {
        // On a timeout the process is killed and reaped, and ended is not set; output written
        // until then is still collected below.
        process.kill();
        process.waitForFinished(30000);
    } else {
        finished.ended = process.exitStatus() == QProcess::NormalExit;
    }
    finished.exitCode = process.exitCode();
    finished.out = process.readAllStandardOutput();
    // Merged, standard error came with the output.
    if (setup.channels != QProcess::MergedChannels)
        finished.err = process.readAllStandardError();
    return finished;
}

std::optional<QString> gfix(const QString& database, const QStringList& arguments,
                            const QStringList& environment) {
    ProcessSetup setup;
    setup.environment = environment;
    setup.channels = QProcess::MergedChannels;
    const Finished run = runProgram(
        QStringLiteral("gfix"),
        arguments + QStringList{QStringLiteral("-user"), QStringLiteral("SYSDBA"), database}, setup);
    if (!run.succeeded())
        return std::nullopt;
    return QString::fromUtf8(run.out).trimmed();
}

void writeFile(const QString& path, const QByteArray& contents) {
    QFile file(path);
    // The flush is part of the check because buffered data may fail to reach the disk only then.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !file.open(QIODevice::WriteOnly) ||
        file.write(contents) != contents.size() || !file.flush())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray serverConnectIni(const QString& databaseName) {
    return QStringLiteral("[SECTION]\nMode=server\nServer_SYS=%1\n").arg(databaseName).toUtf8();
}

QString prepareLocalFolder(const QString& folder) {
    writeFile(QDir(folder).filePath(QStringLiteral("connect.ini")), kLocalConnectIni);
    const QString database = QDir(folder).filePath(QStringLiteral("data/DATA.FDB"));
    QDir(folder).mkpath(QStringLiteral("data"));
    const Finished made = runProgram(QStringLiteral(CASEFOLIO_INITDB_TOOL), {database});
    if (!made.succeeded())
        qFatal("casefolio-initdb could not make %s: %s", qPrintable(database), made.err.constData());
    return database;
}

// Gives a home folder to pass as ProcessSetup::home; startProgram drops XDG_CONFIG_HOME with it,
// so the .config path below is the one in effect.
QString homeWithoutEndBackup(const QString& folder) {
    const QString home = QDir(folder).filePath(QStringLiteral("home"));
    writeFile(home + QStringLiteral("/.config/casefolio/casefolio.conf"), "[backup]\nautomatic=false\n");
    return home;
}

// The files are listed once and share one deadline; a file that can't be opened, for example
// because it has vanished, counts as free.
bool waitUntilEngineFilesFree(const QString& lockFolder, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    const auto inUse = [](const QString& path) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        // A non-blocking exclusive lock is refused while another open of the file holds any flock,
        // shared or exclusive, so success means nobody holds one.
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd); // releases the lock just taken
        return !free;
    };
    for (const QString& name :
         QDir(lockFolder).entryList({QStringLiteral("fb*")}, QDir::Files | QDir::Hidden)) {
        while (inUse(QDir(lockFolder).filePath(name))) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(1);
        }
    }
    return true;
}

} // namespace casefolio::test
