#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>

namespace casefolio::app {

// One window per user and database. The first start listens on a local socket named after
// the user and the database; a later start on the same database asks it to come to the front
// and ends, unless the user asked for a window of its own (--new-instance).
class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // The socket of this user and database: in the user's runtime folder when there is one,
    // else in the temporary folder with the user's id in the name.
    static QString serverName(const QString& databaseName);

    // Asks the program running on the database to come to the front.
    enum class HandOver {
        Done,       // it answered: it is in front now
        NoAnswer,   // it took the call but did not answer in time (busy)
        NobodyThere // no program listens on the name
    };
    static HandOver handOver(const QString& databaseName, int timeoutMs = 10000);

    // Becomes the one that later starts hand over to: each of them calls bringToFront. A start
    // that finds a program on the name asks it to the front and ends (false); one that finds a
    // busy program goes on on its own; a name left behind by a program that crashed is taken
    // over. Returns whether this start goes on.
    bool claim(const QString& databaseName, std::function<void()> bringToFront);

  private:
    void answer();
    QLocalServer m_server;
    std::function<void()> m_bringToFront;
};

// Brings the main window to the front (restored when minimized), and the modal window above it
// when one is open.
void bringToFront(QWidget* mainWindow);

} // namespace casefolio::app
