// Placeholder until the engine lands.
#include "data/keyed_index.h"

namespace quillary {

void KeyedIndex::index_request() { index_status = 0; }

}  // namespace quillary
