/*
 * Builds the assertion message and throws it, out of line from the inline check.
 */
#include "platform/base/Exceptions.h"

namespace mirel {

void AssertionFailed(const char* Unit, unsigned Line) {
    throw EAssertionFailed("Assertion failure (" + std::string(Unit) + ", line " +
                           std::to_string(Line) + ")");
}

} // namespace mirel
