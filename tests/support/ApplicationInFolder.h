#pragma once

// The application as its start sets it up (its settings, windows and data module), in a folder
// of the test's own as the current folder, where the program looks for connect.ini; message
// boxes in test mode.

#include "app/Project1.h"
#include "platform/widgets/MessageBox.h"

#include <QDir>
#include <QString>
#include <memory>

namespace casefolio::test {

class ApplicationInFolder {
  public:
    // Once per test program: the application's set-up is made once per process.
    void start(const QString& folder) {
        m_originalFolder = QDir::currentPath();
        if (!QDir::setCurrent(folder))
            qFatal("cannot enter %s", qPrintable(folder));
        app::initializeApplication();
        platform::MessageBox::setTestMode(true);
        m_components = app::createComponents();
    }
    // The components destroyed, and the folder before current again.
    void stop() {
        m_components.reset();
        QDir::setCurrent(m_originalFolder);
    }
    app::Components& components() { return *m_components; }

  private:
    QString m_originalFolder;
    std::unique_ptr<app::Components> m_components;
};

} // namespace casefolio::test
