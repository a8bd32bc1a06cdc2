#pragma once

#include <QString>
#include <stdexcept>

namespace orv {

// Base of the platform's exceptions: a message in Qt's string type, also readable through what().
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const noexcept { return message_; }

private:
    QString message_;
};

// The text of any exception as an error box shows it: the platform's own message, else what() in the
// local encoding.
inline QString messageOf(const std::exception& e) {
    if (const auto* error = dynamic_cast<const Error*>(&e))
        return error->message();
    return QString::fromLocal8Bit(e.what());
}

} // namespace orv
