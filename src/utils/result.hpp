// Failures as values: an Error carries a chain of texts, the outermost
// context first and the root cause last ("saving a.txt: writing a.txt:
// Permission denied"). Result<T> holds either a value or an Error.
#pragma once

#include <cassert>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velmora {

class Error {
public:
    explicit Error(std::string message) { chain_.push_back(std::move(message)); }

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

private:
    std::vector<std::string> chain_;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(v_); }
    const T& value() const& { assert(ok()); return std::get<0>(v_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const& { assert(!ok()); return std::get<1>(v_); }
    Error&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

    T value_or(T fallback) const& { return ok() ? std::get<0>(v_) : std::move(fallback); }

    // Adds a context text to the error; a value passes through.
    Result context(std::string text) && {
        if (ok()) return std::move(*this);
        return std::get<1>(std::move(v_)).context(std::move(text));
    }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const& { assert(failed_); return error_; }
    Error&& error() && { assert(failed_); return std::move(error_); }

    Result context(std::string text) && {
        if (ok()) return std::move(*this);
        return std::move(error_).context(std::move(text));
    }

private:
    Error error_{""};
    bool failed_ = false;
};

using Status = Result<void>;

}  // namespace velmora
