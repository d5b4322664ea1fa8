// Rows of parameterised tests that print as their name in failure messages and test listings.
#pragma once

#include <ostream>
#include <utility>

namespace tavrin::test
{

// Prints any row type that has a `name` member. The test framework looks printers up by
// argument-dependent lookup only, so a test file brings this one into the namespace of its row
// types with `using tavrin::test::operator<<;` (a type's own printer, where it has one, wins).
template <class Case, class = decltype(std::declval<std::ostream&>() << std::declval<const Case&>().name)>
std::ostream& operator<<(std::ostream& os, const Case& c)
{
    return os << c.name;
}

} // namespace tavrin::test
