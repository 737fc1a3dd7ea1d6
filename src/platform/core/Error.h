#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>

namespace casefolio {

// The one error type of the program. A handler that fails throws one of these; the handler
// wrapper (ErrorBox.h) ends the handler there and shows the message in the application's
// error box, and the event loop goes on.
//
// message: the failure's own text (the database engine's, a library's), shown as it came.
// advice: the program's own words to the user, in Japanese, on what happened and what to do;
// the error box shows them above the message. Either may be empty.
class Error : public std::exception {
  public:
    explicit Error(QString message, QString advice = {})
        : m_message(std::move(message)), m_advice(std::move(advice)), m_utf8(m_message.toUtf8()) {}
    const QString& message() const noexcept { return m_message; }
    const QString& advice() const noexcept { return m_advice; }
    void setAdvice(QString advice) { m_advice = std::move(advice); }
    const char* what() const noexcept override { return m_utf8.constData(); }

  private:
    QString m_message;
    QString m_advice;
    QByteArray m_utf8;
};

// The engine's status vector of a failure: its error codes (isc_arg_gds items, outermost
// first), the operating system's error numbers it carries (isc_arg_unix) and the codes' text
// arguments (isc_arg_string: "read-write", an object's name, a file's path).
struct EngineStatus {
    QList<qint64> codes;
    QList<int> systemErrors;
    QStringList arguments;
};

// Raised by the database layer: connection, statement, transaction and metadata failures.
class DatabaseError : public Error {
  public:
    using Error::Error;
    DatabaseError(QString message, EngineStatus status)
        : Error(std::move(message)), m_status(std::move(status)) {}
    const EngineStatus& status() const noexcept { return m_status; }
    bool hasCode(qint64 code) const { return m_status.codes.contains(code); }
    bool hasSystemError(int number) const { return m_status.systemErrors.contains(number); }
    bool hasArgument(const QString& argument) const { return m_status.arguments.contains(argument); }

  private:
    EngineStatus m_status;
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
