// Failures as values: an Error carries a chain of texts, the outermost
// context first and the root cause last ("saving a.txt: writing a.txt:
// Permission denied"). Result<T> holds either a value or an Error.
// An Error may also carry a kind (a value of a module's own enum) that a
// caller tells apart without reading the text, which stays for the log.
#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "utils/expected.hpp"

namespace velmora {

// The error category of one enum of error kinds: each enum has its own,
// so equal numbers of two enums never compare equal.
template <class Kind>
class KindCategory final : public std::error_category {
public:
    const char* name() const noexcept override { return "velmora"; }
    std::string message(int value) const override { return "kind " + std::to_string(value); }
};

template <class Kind>
std::error_code kind_code(Kind kind) {
    static const KindCategory<Kind> category;
    return {static_cast<int>(kind), category};
}

class Error {
public:
    explicit Error(std::string message) { chain_.push_back(std::move(message)); }
    // An error of a kind the caller can tell apart with `is`.
    template <class Kind>
        requires std::is_enum_v<Kind>
    Error(Kind kind, std::string message) : kind_(kind_code(kind)) {
        chain_.push_back(std::move(message));
    }

    // The error of a failed system call: `what` followed by strerror(err).
    static Error from_errno(std::string_view what, int err);

    // Wraps this error in one more context text (the new outermost cause).
    Error context(std::string text) const& {
        Error e = *this;
        e.chain_.insert(e.chain_.begin(), std::move(text));
        return e;
    }
    Error context(std::string text) && {
        chain_.insert(chain_.begin(), std::move(text));
        return std::move(*this);
    }

    // The outermost text alone.
    const std::string& message() const { return chain_.front(); }
    // Outermost first, root cause last.
    const std::vector<std::string>& chain() const { return chain_; }
    // The whole chain joined by ": ", as shown to the user.
    std::string full() const;

    // Whether the error was made with this kind (kept through `context`).
    template <class Kind>
    bool is(Kind kind) const {
        return kind_ == kind_code(kind);
    }

private:
    std::vector<std::string> chain_;
    std::error_code kind_;
};

// Result<T>: a value or an Error, with the Error's context added in place.
template <class T>
class [[nodiscard]] Result : public utils::Expected<T, Error> {
    using Base = utils::Expected<T, Error>;

public:
    using Base::Base;

    T value_or(T fallback) const& { return this->ok() ? this->value() : std::move(fallback); }

    // Adds a context text to the error; a value passes through.
    Result context(std::string text) && {
        if (this->ok()) return std::move(*this);
        return std::move(*this).error().context(std::move(text));
    }
};

template <>
class [[nodiscard]] Result<void> : public utils::Expected<void, Error> {
    using Base = utils::Expected<void, Error>;

public:
    using Base::Base;

    Result context(std::string text) && {
        if (ok()) return std::move(*this);
        return std::move(*this).error().context(std::move(text));
    }
};

using Status = Result<void>;

}  // namespace velmora
