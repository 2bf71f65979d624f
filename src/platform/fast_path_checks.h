// Whether every answer the code takes from a cache or a fast path is also worked out the
// plain way and compared, a difference stopping the program (a message, then
// std::abort): on where QUILLARY_CHECK_CACHES is defined (the sanitizer and fuzzer
// builds; the CMake option of that name).
#pragma once

namespace quillary {

#ifdef QUILLARY_CHECK_CACHES
inline constexpr bool kCheckFastPaths = true;
#else
inline constexpr bool kCheckFastPaths = false;
#endif

}  // namespace quillary
