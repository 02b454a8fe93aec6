#include "platform/handover.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace klov {

void CopyForHandover(void* to, const void* from, std::size_t count) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  std::size_t i = 0;
#if defined(__SSE2__)
  // Non-temporal stores: written to memory through the write-combining buffers, without the
  // line being fetched first.
  for (; i + 16 <= count; i += 16) {
    const __m128i piece = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + i), piece);
  }
#endif
  std::memcpy(d + i, s + i, count - i);
}

void FinishHandover() {
#if defined(__SSE2__)
  _mm_sfence();  // the stores around the caches are weakly ordered
#endif
}

}  // namespace klov
