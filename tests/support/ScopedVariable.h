// An environment variable set (or, with nullopt, unset) for a scope, and put
// back as it was when the scope ends, a failed assertion's too.
#pragma once

#include <stdlib.h>

#include <optional>
#include <string>

namespace vexa::testing {

class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* current = getenv(name)) saved_ = current;
        Put(name_.c_str(), value);
    }
    ~ScopedVariable() { Put(name_.c_str(), saved_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    static void Put(const char* name, const std::optional<std::string>& value) {
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }

    std::string name_;
    std::optional<std::string> saved_;
};

}  // namespace vexa::testing
