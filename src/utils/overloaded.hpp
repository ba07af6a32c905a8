// Builds one visitor for std::visit out of several lambdas.
#pragma once

namespace velmora::utils {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace velmora::utils
