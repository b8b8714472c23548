// The program's version text, in one place (see product.hpp).

#include "model/product.hpp"

namespace quorvane_core::model {

extern const char product_version_text[] = "0.1.1";
static_assert(sizeof product_version_text - 1 == product_version.size());

}  // namespace quorvane_core::model
