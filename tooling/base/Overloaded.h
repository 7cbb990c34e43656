#pragma once

namespace sealbright {

// One callable of several lambdas, for std::visit over a variant: each alternative meets the
// lambda that takes it, and one that is missing fails to build.
template <typename... Lambdas> struct Overloaded : Lambdas... { using Lambdas::operator()...; };

} // namespace sealbright
