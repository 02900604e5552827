#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <exception>
#include <string>

// The one runtime-exception family of the program. Every failure that a function "raises" is one of
// these; they never cross Qt's frames (see guard.h).
//
// Stack: the call stack at the point of construction (entry 0 names the function that created the
// exception, entry 1 its caller, ...). The addresses are captured when the exception is made and
// turned into text the first time Stack() is read. Function names of the executable appear when it
// is linked with exported symbols (the framework library asks for that); otherwise an entry reads
// "module(+offset)".
class RuntimeException : public std::exception
{
public:
    explicit RuntimeException(const QString &message = QString(), int errorNumber = 0);
    ~RuntimeException() override;
    RuntimeException(const RuntimeException &) = default;
    RuntimeException &operator=(const RuntimeException &) = default;

    const QString &Message() const { return m_message; }
    void setMessage(const QString &message);

    // 0 when the error has none.
    int ErrorNumber() const { return m_errorNumber; }
    void setErrorNumber(int number) { m_errorNumber = number; }

    // The stack lines; callers may append lines of their own (e.g. where a failure was detected).
    const QStringList &Stack() const;
    QStringList &Stack();

    // The class name, such as "NilObjectException", for reports and logs.
    virtual QString Type() const { return QStringLiteral("RuntimeException"); }

    // The message in UTF-8 (the class name when the message is empty).
    const char *what() const noexcept override;

protected:
    void updateWhat();

private:
    void resolveStack() const;

    QString m_message;
    int m_errorNumber = 0;
    std::string m_what;
    static constexpr int kMaxFrames = 48;
    std::array<void *, kMaxFrames> m_frames{};
    int m_frameCount = 0;
    mutable bool m_stackResolved = false;
    mutable QStringList m_stack;
};

#define GLARVIN_DECLARE_EXCEPTION(Name, Base)                                                      \
    class Name : public Base                                                                       \
    {                                                                                              \
    public:                                                                                        \
        explicit Name(const QString &message = QString(), int errorNumber = 0)                     \
            : Base(message, errorNumber)                                                           \
        {                                                                                          \
            updateWhat();                                                                          \
        }                                                                                          \
        QString Type() const override { return QStringLiteral(#Name); }                            \
    };

// Member access on a missing (nil) object.
GLARVIN_DECLARE_EXCEPTION(NilObjectException, RuntimeException)
// An index or offset outside the valid range.
GLARVIN_DECLARE_EXCEPTION(OutOfBoundsException, RuntimeException)
// A value of one kind used where another kind is needed (the framework's cast exception).
GLARVIN_DECLARE_EXCEPTION(TypeMismatchException, RuntimeException)
// A dictionary key that is not there.
GLARVIN_DECLARE_EXCEPTION(KeyNotFoundException, RuntimeException)
// A failed file or stream operation; ErrorNumber is the errno when there is one.
GLARVIN_DECLARE_EXCEPTION(IOException, RuntimeException)
// An operation this object or platform does not offer.
GLARVIN_DECLARE_EXCEPTION(UnsupportedOperationException, RuntimeException)
// An argument outside what the function accepts.
GLARVIN_DECLARE_EXCEPTION(InvalidArgumentException, RuntimeException)

#undef GLARVIN_DECLARE_EXCEPTION

// A system function that is looked up by name and is missing. The message names the function and
// the library it was looked up in: "CFGetTypeID not found in Carbon".
class FunctionNotFoundException : public RuntimeException
{
public:
    FunctionNotFoundException(const QString &functionName, const QString &libraryName);

    const QString &FunctionName() const { return m_function; }
    const QString &LibraryName() const { return m_library; }
    QString Type() const override { return QStringLiteral("FunctionNotFoundException"); }

private:
    QString m_function;
    QString m_library;
};
