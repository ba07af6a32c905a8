#include "utils/heap.hpp"

#include <malloc.h>

namespace velmora::utils {

void release_free_heap() { malloc_trim(0); }

}  // namespace velmora::utils
