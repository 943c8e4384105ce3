// The number of entries of a table, from its type. At the bottom of the
// library: every layer has tables.
#pragma once

#include <stddef.h>

namespace vexa {

template <typename Entry, size_t count>
size_t CountOf(const Entry (&)[count]) {
    return count;
}

}  // namespace vexa
