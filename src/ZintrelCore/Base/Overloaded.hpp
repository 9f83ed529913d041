// A visitor built from lambdas, for std::visit over the kernel's tagged unions:
//   std::visit(Overloaded{[](const Line& l) {...}, [](const Arc& a) {...}}, element.value());
#pragma once

namespace zintrel {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

// Needed by compilers that do not yet deduce aggregate template arguments (clang 14).
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace zintrel
