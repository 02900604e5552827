#pragma once

// How our own functions say that they failed: a [[nodiscard]] value that is either a success (with
// its value, for Result<T>) or a failure carrying its cause as a sentence the user can act on ("No
// space left on device", "Could not read “x”: …"). What the system itself names keeps its own
// form: the exception family in exceptions.h, LastError, an Error member.
//
//     framework::Result<QByteArray> encode(const QImage &image)
//     {
//         if (image.width() > kLargest)
//             return framework::Failure(QStringLiteral("The picture is too wide."));
//         return bytes;
//     }
//
//     const auto bytes = encode(image);
//     if (!bytes)
//         report(bytes.cause());

#include <QString>
#include <QtGlobal>

#include <optional>
#include <utility>

namespace framework {

// A failure on its way out of a function; it becomes any Result or a Status.
struct Failure
{
    explicit Failure(QString text)
        : cause(std::move(text))
    {}
    QString cause;
};

// Success, or a failure with its cause, for work that gives no value.
class [[nodiscard]] Status
{
public:
    Status() = default; // success
    Status(Failure failure)
        : m_cause(std::move(failure.cause))
        , m_failed(true)
    {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    // Why it failed; empty on success.
    const QString &cause() const { return m_cause; }

private:
    QString m_cause;
    bool m_failed = false;
};

// The value, or a failure with its cause. The value is read only after checking ok().
template<typename T> class [[nodiscard]] Result
{
public:
    Result(T value)
        : m_value(std::move(value))
    {}
    Result(Failure failure)
        : m_cause(std::move(failure.cause))
    {}

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    // Why it failed; empty on success.
    const QString &cause() const { return m_cause; }

    const T &value() const &
    {
        Q_ASSERT(ok());
        return *m_value;
    }
    T &value() &
    {
        Q_ASSERT(ok());
        return *m_value;
    }
    T &&value() &&
    {
        Q_ASSERT(ok());
        return std::move(*m_value);
    }
    const T &operator*() const & { return value(); }
    T &operator*() & { return value(); }
    T &&operator*() && { return std::move(*this).value(); }
    const T *operator->() const { return &value(); }
    T *operator->() { return &value(); }
    // The value, or the fallback after a failure.
    T valueOr(T fallback) const & { return ok() ? *m_value : std::move(fallback); }
    T valueOr(T fallback) && { return ok() ? std::move(*m_value) : std::move(fallback); }

    // The outcome without the value.
    Status status() const { return ok() ? Status() : Status(Failure(m_cause)); }

private:
    std::optional<T> m_value;
    QString m_cause;
};

} // namespace framework
