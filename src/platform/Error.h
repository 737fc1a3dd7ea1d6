#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace casefolio {

// The one error type of the program. A handler that fails throws one of these; the handler
// wrapper (ErrorBox.h) ends the handler there and shows the message in the application's
// error box, and the event loop goes on.
class Error : public std::exception {
  public:
    explicit Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

  private:
    QString m_message;
    QByteArray m_utf8;
};

// Raised by the database layer: connection, statement, transaction and metadata failures.
class DatabaseError : public Error {
  public:
    using Error::Error;
};

// Raised when a text does not convert to a number (StrToInt).
class ConvertError : public Error {
  public:
    using Error::Error;
};

// Raised when the user stops a long operation (its progress dialog's cancel button): the
// handler ends there as on an error, and nothing is shown.
class Cancelled : public Error {
  public:
    using Error::Error;
};

} // namespace casefolio
