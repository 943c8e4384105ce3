// The number of entries of a table, from its type.
#pragma once

#include <stddef.h>

namespace vexa {
namespace delivery {

template <typename Entry, size_t count>
size_t CountOf(const Entry (&)[count]) {
    return count;
}

}  // namespace delivery
}  // namespace vexa
