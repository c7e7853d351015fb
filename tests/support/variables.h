// A memory variable as a test reads it: one that is not there fails the test and reads as no
// value, instead of a null pointer that would end the whole test program.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "core/memory.h"
#include "core/value.h"

namespace testsupport {

inline const core::Value& variable(const core::Memory& memory, std::string_view name) {
    static const core::Value no_value = core::Value::none();
    if (const core::Value* found = memory.find(name)) return *found;
    ADD_FAILURE() << "no variable " << name;
    return no_value;
}

}  // namespace testsupport
